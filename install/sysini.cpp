#include "install/sysini.h"

struct LineReader {
    win::HFILE file;
};

LineReader* OpenLineReader(const char*) {
    return nullptr;
}
char* ReadLine(LineReader*, char*, int) {
    return nullptr;
}
win::BOOL CloseLineReader(LineReader*) {
    return win::TRUE;
}
win::BOOL WriteLine(win::HFILE, const char*) {
    return win::FALSE;
}
win::BOOL SharingDriverPresent() {
    return win::TRUE;
}
win::BOOL AddSharingDriver() {
    return win::FALSE;
}
