// The setup's pictures: bitmap 350 (the banner) and icon 300.
#pragma once

void RegisterLookResources();
