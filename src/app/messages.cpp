#include "app/messages.h"

// Written as escapes so that no source or execution character set can change
// the bytes.
namespace messages {

const char kCaptionXLibException[] = "xLib\xD2\xEC\xB3\xA3";                 // "xLib异常"
const char kCaptionStdException[] = "std \xD2\xEC\xB3\xA3";                  // "std 异常"
const char kCaptionUnknownException[] = "\xCE\xB4\xD6\xAA\xD2\xEC\xB3\xA3";  // "未知异常"
const char kUnknownExceptionText[] = "??";                                   // "??"

std::string listLoadFailed(const std::string& listPath) {
    return "\xBD\xE2\xCE\xF6\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xBE"  // "解析配置文件【"
           + listPath +
           "\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xA1";  // "】失败！"
}

}  // namespace messages
