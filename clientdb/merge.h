// The merge of shipped records into IDB\MAIN.IDX.
#pragma once

#include "clientdb/db.h"
#include "platform/types.h"

win::BOOL MergeDatabase();
int CopyRecordCounted(DbHandle handle, GID gid, win::DWORD size);
int CopyRecordSized(DbHandle handle, GID gid, win::DWORD size);
void FlushPending();
void MergeCleanup();
