#include "app/messages.h"

// Written as escapes so that no source or execution character set can change
// the bytes.
namespace messages {

const char kCaptionXLibException[] = "xLib\xD2\xEC\xB3\xA3";                 // "xLib异常"
const char kCaptionStdException[] = "std \xD2\xEC\xB3\xA3";                  // "std 异常"
const char kCaptionUnknownException[] = "\xCE\xB4\xD6\xAA\xD2\xEC\xB3\xA3";  // "未知异常"
const char kUnknownExceptionText[] = "??";                                   // "??"

}  // namespace messages
