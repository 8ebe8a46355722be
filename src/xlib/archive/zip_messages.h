#pragma once
// The package reader's failure texts, as GBK (code page 936) bytes. The
// readable text is beside each; the bytes are pinned by zip_archive_test.
// Texts that quote the package path are built as prefix + path + suffix.
// Mind the colons: the too-small and invalid-header texts use an ASCII ':',
// the other loading texts a full-width one (A3 BA).

namespace zipmsg {

// "_loadInfo 参数不是自己"
constexpr const char* kNotSelf = "_loadInfo \xB2\xCE\xCA\xFD\xB2\xBB\xCA\xC7\xD7\xD4\xBC\xBA";
// "打开压缩包【" + path + "】出错！"
constexpr const char* kOpenPrefix = "\xB4\xF2\xBF\xAA\xD1\xB9\xCB\xF5\xB0\xFC\xA1\xBE";
constexpr const char* kOpenSuffix = "\xA1\xBF\xB3\xF6\xB4\xED\xA3\xA1";
// "解析压缩包【" + path + ...
constexpr const char* kParsePrefix = "\xBD\xE2\xCE\xF6\xD1\xB9\xCB\xF5\xB0\xFC\xA1\xBE";
// ... "】出错:文件尺寸太小，没有包头信息"
constexpr const char* kTooSmallSuffix =
    "\xA1\xBF\xB3\xF6\xB4\xED:\xCE\xC4\xBC\xFE\xB3\xDF\xB4\xE7\xCC\xAB\xD0\xA1\xA3\xAC\xC3\xBB\xD3\xD0\xB0\xFC"
    "\xCD\xB7\xD0\xC5\xCF\xA2";
// ... "】出错:包头无效"
constexpr const char* kBadHeaderSuffix = "\xA1\xBF\xB3\xF6\xB4\xED:\xB0\xFC\xCD\xB7\xCE\xDE\xD0\xA7";
// ... "】出错：仅包里的记录信息就超出文件大小"
constexpr const char* kTableTooLongSuffix =
    "\xA1\xBF\xB3\xF6\xB4\xED\xA3\xBA\xBD\xF6\xB0\xFC\xC0\xEF\xB5\xC4\xBC\xC7\xC2\xBC\xD0\xC5\xCF\xA2\xBE\xCD"
    "\xB3\xAC\xB3\xF6\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1";
// ... "】出错：包里的记录数据相互重叠"
constexpr const char* kOverlapSuffix =
    "\xA1\xBF\xB3\xF6\xB4\xED\xA3\xBA\xB0\xFC\xC0\xEF\xB5\xC4\xBC\xC7\xC2\xBC\xCA\xFD\xBE\xDD\xCF\xE0"
    "\xBB\xA5\xD6\xD8\xB5\xFE";
// ... "】出错：" + the inflate step's own text
constexpr const char* kTableSuffix = "\xA1\xBF\xB3\xF6\xB4\xED\xA3\xBA";
// "目标数据缓存大小无效"
constexpr const char* kBadDestination = "\xC4\xBF\xB1\xEA\xCA\xFD\xBE\xDD\xBB\xBA\xB4\xE6\xB4\xF3\xD0\xA1\xCE\xDE\xD0\xA7";
// "压缩失败"
constexpr const char* kInflateFailed = "\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC";

}  // namespace zipmsg
