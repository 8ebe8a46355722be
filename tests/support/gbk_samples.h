#pragma once
// GBK characters that catch byte-by-byte path and name handling, as string
// literals to paste into paths.
//
// 運 and 誠 end in the byte of '\' (0x5C). 鎖 and 鍵 differ only in a second
// byte that is the byte of 'i' or 'I'; 機 and 檆 likewise with 'C' and 'c': a
// byte-by-byte fold takes each pair for one name.
#define GBK_YUN "\xDF\x5C"
#define GBK_CHENG "\xD5\x5C"
#define GBK_SUO "\xE6\x69"
#define GBK_JIAN "\xE6\x49"
#define GBK_JI "\x99\x43"
#define GBK_JI_FOLDED_BYTEWISE "\x99\x63"
