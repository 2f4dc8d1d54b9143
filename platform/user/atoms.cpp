// The global atom table: reference-counted names, compared without case, and integer atoms
// written "#nnn".
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/user.h"
#include "platform/user/window_state.h"

namespace win {

namespace detail {

namespace {

// The name keeps the spelling of the first add, whatever case later adds use.
struct Atom {
    std::string name;
    int references = 0;
};

std::map<ATOM, Atom>& Table() {
    static std::map<ATOM, Atom> table;
    return table;
}

constexpr ATOM kFirstStringAtom = 0xC000;

// "#nnn" with nnn from 1 to 0xBFFF names an integer atom.
bool IntegerAtom(const char* name, ATOM* atom) {
    if (name[0] != '#' || name[1] == '\0') {
        return false;
    }
    unsigned long value = 0;
    for (const char* p = name + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        // Checked after every digit, so a long number is refused before it can overflow. "#49151"
        // is the last integer atom; "#49152" is stored as an ordinary name.
        if (value >= kFirstStringAtom) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    *atom = static_cast<ATOM>(value);
    return true;
}

}  // namespace

void ResetAtoms() {
    Table().clear();
}

}  // namespace detail

using namespace detail;

ATOM GlobalAddAtom(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > 255) {
        return 0;
    }
    ATOM integer = 0;
    // Integer atoms carry their value in themselves and take no table entry or count.
    if (IntegerAtom(name, &integer)) {
        return integer;
    }
    std::string key = Lower(name);
    // Adding "Progman" after "PROGMAN" returns the same atom with a count of 2, so it takes two
    // deletes to remove it.
    for (auto& [atom, entry] : Table()) {
        if (Lower(entry.name) == key) {
            ++entry.references;
            return atom;
        }
    }
    // Takes the lowest free number, so deleted atoms are reused. The counter is wider than ATOM,
    // which would wrap after 0xFFFF and never end the loop.
    for (unsigned candidate = kFirstStringAtom; candidate <= 0xFFFF; ++candidate) {
        auto atom = static_cast<ATOM>(candidate);
        if (Table().count(atom) == 0) {
            Table()[atom] = Atom{name, 1};
            return atom;
        }
    }
    return 0;
}

// Returns 0 on success and the atom itself when it is not in the table. Integer atoms succeed with
// nothing to do.
ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom != 0 && atom < kFirstStringAtom) {
        return 0;
    }
    auto it = Table().find(atom);
    if (it == Table().end()) {
        return atom;
    }
    if (--it->second.references <= 0) {
        Table().erase(it);
    }
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    std::string name;
    if (atom == 0) {
        return 0;
    }
    if (atom < kFirstStringAtom) {
        name = "#" + std::to_string(atom);
    } else {
        auto it = Table().find(atom);
        if (it == Table().end()) {
            return 0;
        }
        name = it->second.name;
    }
    // A long name is cut to leave room for the terminator: a 64-byte buffer gets at most 63
    // characters, and the count returned is what was copied.
    std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

}  // namespace win
