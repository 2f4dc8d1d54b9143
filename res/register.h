// res/: the resources the setup carries: dialog templates (dialogs.h), the banner and icon
// (look.h, banner.h, icon.h), the message boxes' icons (box_icons.h, drawn through
// icon_image.h) and the package locator block (locator.cpp).
//
// Registers every resource the setup carries: dialog templates, banner and icons, and the
// package locator.
#pragma once

void RegisterSetupResources();
// RCDATA 100, the package locator block.
void RegisterLocator();
