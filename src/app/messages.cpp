#include "app/messages.h"

// Written as escapes so that no source or execution character set can change
// the bytes.
namespace messages {

const char kCaptionXLibException[] = "xLib\xD2\xEC\xB3\xA3";                 // "xLib异常"
const char kCaptionStdException[] = "std \xD2\xEC\xB3\xA3";                  // "std 异常"
const char kCaptionUnknownException[] = "\xCE\xB4\xD6\xAA\xD2\xEC\xB3\xA3";  // "未知异常"
const char kUnknownExceptionText[] = "??";                                   // "??"

const char kProgressTitle[] = "\xB8\xFC\xD0\xC2";  // "更新"
const char kProgressText[] =
    "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2\xCE\xC4\xBC\xFE\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF2\xA1\xAD\xA1\xAD";  // "正在更新文件，请稍候……"

std::string listLoadFailed(const std::string& listPath) {
    return "\xBD\xE2\xCE\xF6\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xBE"  // "解析配置文件【"
           + listPath +
           "\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xA1";  // "】失败！"
}

std::string patcherCommandLineTooLong(const std::string& patcherPath) {
    return "\xC6\xF4\xB6\xAF\xB8\xFC\xD0\xC2\xB3\xCC\xD0\xF2\xA1\xBE"  // "启动更新程序【"
           + patcherPath +
           "\xA1\xBF\xCA\xA7\xB0\xDC\xA3\xBA\xC3\xFC\xC1\xEE\xD0\xD0\xB3\xAC\xB9\xFD"  // "】失败：命令行超过"
           " 32767 "
           "\xB8\xF6\xD7\xD6\xB7\xFB\xA3\xAC\xCF\xB5\xCD\xB3\xCE\xDE\xB7\xA8\xB4\xAB\xB5\xDD";  // "个字符，系统无法传递"
}

}  // namespace messages
