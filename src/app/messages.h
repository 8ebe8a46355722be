#pragma once
// Every text the launcher shows, as GBK (code page 936) bytes, handed
// unchanged to the ANSI interfaces. The bytes are pinned by a test.
#include <string>

namespace messages {

// Captions of the error boxes.
extern const char kCaptionXLibException[];     // "xLib异常"
extern const char kCaptionStdException[];      // "std 异常"
extern const char kCaptionUnknownException[];  // "未知异常"
// Text of the box for an exception that is no std::exception.
extern const char kUnknownExceptionText[];     // "??"

// The pre-update list at `listPath` cannot be loaded:
// "解析配置文件【" + listPath + "】失败！"
std::string listLoadFailed(const std::string& listPath);

}  // namespace messages
