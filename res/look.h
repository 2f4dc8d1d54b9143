// The banner bitmap and the icon.
#pragma once

void RegisterLookResources();
