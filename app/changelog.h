// The text of 编辑框2, the changelog on the "关于" page.
#pragma once

#include <string_view>

namespace fotoloom {

// UTF-8; lines joined by CR LF, one empty line first, no line break after
// the last line.
inline constexpr std::string_view kChangelogText =
    "\r\n"
    "What's new:\r\n"
    "2018.03.16\r\n"
    "================================\r\n"
    "1.新增下载切换下载图片质量；\r\n"
    "\r\n"
    "What's new:\r\n"
    "2018.02.23\r\n"
    "================================\r\n"
    "1.新增下载“我赞过的”专辑；\r\n"
    "\r\n"
    "What's new:\r\n"
    "2017.10.26\r\n"
    "================================\r\n"
    "1.修复二维码获取失败的问题；\r\n"
    "\r\n"
    "What's new:\r\n"
    "2017.09.02\r\n"
    "================================\r\n"
    "1.修复二维码获取失败的问题；\r\n"
    "2.修复内存泄漏及多线程安全隐患\r\n"
    "\r\n"
    "What's new:\r\n"
    "2017.06.23\r\n"
    "================================\r\n"
    "1.修复二维码获取失败的问题；\r\n"
    "\r\n"
    "What's new:\r\n"
    "2016.11.23\r\n"
    "================================\r\n"
    "1.修复下载图片出现的卡死；\r\n"
    "2.重新设计界面,更加简便好用；\r\n"
    "\r\n"
    "What's new:\r\n"
    "2016.11.11\r\n"
    "================================\r\n"
    "1.修复打开提示“数据或数组类型不匹配”错误；\r\n"
    "2.将程序图标升级为64*64大小,更加适合Win7以上用户；";

} // namespace fotoloom
