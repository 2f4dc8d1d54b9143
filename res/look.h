// The setup's pictures: bitmap 350 (the banner), icon 300, and the message boxes' icons under
// the system icon ids.
#pragma once

void RegisterLookResources();
