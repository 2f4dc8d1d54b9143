// The module's resources: dialog templates and raw resources registered at start-up, reached
// through the Win16 resource calls.
#include "platform/resources.h"

#include <map>
#include <utility>
#include <vector>

namespace win {

namespace {

struct Raw {
    int type = 0;
    int id = 0;
    const void* data = nullptr;
    std::size_t size = 0;
};

std::map<int, DialogTemplate>& Dialogs() {
    static std::map<int, DialogTemplate> dialogs;
    return dialogs;
}

std::vector<Raw>& Raws() {  // handle = index + 1
    static std::vector<Raw> raws;
    return raws;
}

// Loaded resources answer to handles of their own range, apart from global memory blocks.
constexpr HGLOBAL kLoadedBase = 0xE000;

const Raw* RawOf(HRSRC resource) {
    if (resource == 0 || resource > Raws().size()) {
        return nullptr;
    }
    return &Raws()[resource - 1u];
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialog) {
    Dialogs()[dialog.id] = dialog;
}

const DialogTemplate* FindDialogTemplate(int id) {
    auto it = Dialogs().find(id);
    return it == Dialogs().end() ? nullptr : &it->second;
}

void RegisterRawResource(int type, int id, const void* data, std::size_t size) {
    for (Raw& raw : Raws()) {
        if (raw.type == type && raw.id == id) {
            raw.data = data;
            raw.size = size;
            return;
        }
    }
    if (Raws().size() < 0x1000) {
        Raws().push_back(Raw{type, id, data, size});
    }
}

HRSRC FindResource(HINSTANCE, int id, int type) {
    for (std::size_t i = 0; i < Raws().size(); ++i) {
        if (Raws()[i].type == type && Raws()[i].id == id) {
            return static_cast<HRSRC>(i + 1);
        }
    }
    // A dialog template is a resource too; its data is the registered template.
    if (type == RT_DIALOG && Raws().size() < 0x1000) {
        if (const DialogTemplate* t = FindDialogTemplate(id); t != nullptr) {
            Raws().push_back(Raw{type, id, t, sizeof(DialogTemplate)});
            return static_cast<HRSRC>(Raws().size());
        }
    }
    return 0;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
    if (RawOf(resource) == nullptr) {
        return 0;
    }
    return static_cast<HGLOBAL>(kLoadedBase + resource);
}

const void* LockResource(HGLOBAL resource) {
    if (resource <= kLoadedBase) {
        return nullptr;
    }
    const Raw* raw = RawOf(static_cast<HRSRC>(resource - kLoadedBase));
    return raw != nullptr ? raw->data : nullptr;
}

DWORD SizeofResource(HINSTANCE, HRSRC resource) {
    const Raw* raw = RawOf(resource);
    return raw != nullptr ? static_cast<DWORD>(raw->size) : 0;
}

BOOL FreeResource(HGLOBAL) {
    return FALSE;
}

}  // namespace win
