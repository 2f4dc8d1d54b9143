/*
 * Gathers the registration calls that fill the module's resource table.
 */
#include "res/register.h"

#include "res/dialogs.h"
#include "res/look.h"

void RegisterSetupResources() {
    RegisterDialogTemplates();
    RegisterLocator();
    RegisterLookResources();
}
