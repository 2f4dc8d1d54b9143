// The dialog templates of the setup (the one source of every dialog's texts, ids and layout).
#pragma once

void RegisterDialogTemplates();
