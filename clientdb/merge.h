// The merge of shipped records into IDB\MAIN.IDX.
#pragma once

#include "clientdb/db.h"
#include "platform/types.h"

// The merge's state, visible for tests.
extern DbHandle MainDb;
extern DbHandle SourceDb;
extern win::DWORD PendingBytes;
extern win::DWORD MergeProgress;
inline constexpr win::DWORD kPendingFlushBytes = 64000;

win::BOOL MergeDatabase();
int CopyRecordCounted(DbHandle handle, GID gid, win::DWORD size);
int CopyRecordSized(DbHandle handle, GID gid, win::DWORD size);
void FlushPending();
void MergeCleanup();
