// The message boxes' icons, each under its system icon id: the stop sign (IDI_HAND), the
// question (IDI_QUESTION), the exclamation mark (IDI_EXCLAMATION) and the information
// (IDI_ASTERISK), as icon resource images.
#pragma once

#include <cstddef>
#include <vector>

struct BoxIcon {
    int id = 0;
    const unsigned char* image = nullptr;
    std::size_t size = 0;
};

const std::vector<BoxIcon>& BoxIcons();
