// Registers every resource the setup carries: dialog templates, banner and icon, and the
// package locator.
#pragma once

void RegisterSetupResources();
// RCDATA 100, the package locator block.
void RegisterLocator();
