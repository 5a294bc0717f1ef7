// The analysis of a profile into its album list: the owner's id and
// nickname from the profile page, the owner's folder beside the program,
// the album list and the first page of the liked photos, and one list row
// per album plus a last row "我赞过的".
//
// Threads: the analysis thread only; it writes ownerUid, ownerNick,
// ownerFolder, albumListJson and likesJson while the busy controls keep the
// download from starting.
#pragma once

#include "core/job_context.h"

namespace fotoloom {

// The analysis thread's body. Always ends with the status
// "状态:已成功获取用户相册数据" and the busy controls enabled; failures show
// as empty values and zero counts.
void runAlbumAnalysis(const JobContext &job);

} // namespace fotoloom
