#pragma once
// The package reader's texts (zip_messages.h), rendered from its failures:
// the one place that decides which failure sets which text. What
// getLastError() holds after a failure is this text where it is not empty; a
// failure whose text is empty leaves the text of an earlier operation in
// place.
//
// Every failed load sets a text; those of the file quote the failure's path
// (the package path, exactly as the archive was bound to it):
//   NotSelf                  "_loadInfo 参数不是自己" (no path)
//   CannotOpen               "打开压缩包【path】出错！"
//   TooSmall                 "解析压缩包【path】出错:文件尺寸太小，没有包头信息"
//   BadHeader                "解析压缩包【path】出错:包头无效"
//   TableTooLong,
//   StoredTableOutOfMemory   "解析压缩包【path】出错：仅包里的记录信息就超出文件大小"
//   TableInflate             "解析压缩包【path】出错：" + detail (the inflate step's text)
//   TableOutOfMemory         "解析压缩包【path】出错：目标数据缓存大小无效"
//   OverlappingRecords       "解析压缩包【path】出错：包里的记录数据相互重叠"
// An entry's failure sets one only for these, and quotes no path:
//   SizeBeyondDeflateBound,
//   InflateFailed            "压缩失败"
//   EmptyEntry,
//   DestinationOutOfMemory   "目标数据缓存大小无效"
#include <string>

#include "core/failure.h"

// The text the reader sets for `failure`, GBK; empty for a failure for which
// the reader sets none (any kind outside the reader's among them).
std::string zipFailureText(const xFailure& failure);
