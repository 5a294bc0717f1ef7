/*
 * Holds the command line's words in Chinese and English and picks one of the two. A Language, such
 * as userLanguage() derives from the locale variables, is passed into each lookup, so nothing here
 * remembers a choice between calls. text() finds an id's two versions through pairOf(), where the
 * long help pages are named constants and the short messages stand inline. Many messages are
 * fragments to which a caller adds a name, a count or a reason. Sentences with several numbers are
 * built whole instead, because the words around the numbers differ between the languages.
 */
#include "app/cli/cli_texts.h"

#include <cstdlib>
#include <string>

namespace fotoloom::cli {
namespace {

// One message in both languages. The rows below fill it by position, Chinese first; swapping the
// two still compiles and shows each user the other language.
struct Pair {
  std::string_view chinese;
  std::string_view english;
};

// Adjacent literals join into one string, so a new line of output begins only at "\n", not where
// the source breaks. The descriptions start at column 32, counting a Chinese character as two
// columns: "  albums 主页 [--json]" has 20 characters but fills 22 columns, so ten spaces follow it.
// An edit has to pad by that width, not by characters or bytes.
constexpr std::string_view kUsageZh =
    "用法: fotoloom-cli [-q|-v] 命令 [选项]\n"
    "      fotoloom-cli --version\n"
    "\n"
    "命令:\n"
    "  login                         扫描二维码登录,登录保存在系统密钥环中\n"
    "  logout                        删除保存的登录\n"
    "  albums 主页 [--json]          列出主页的相册和我赞过的\n"
    "  download 主页 (--album 序号... | --all | --liked)\n"
    "           [--size 尺寸] [--dest 目录] [--no-wait]\n"
    "           [--names id|post] [--xmp]\n"
    "                                下载相册\n"
    "  backup [--size 尺寸] [--dest 目录] [--no-wait] [--names id|post] "
    "[--xmp]\n"
    "                                下载配置文件中每个主页的相册和我赞过的\n"
    "  verify [目录] [--repair]      检查已下载的照片是否完好\n"
    "\n"
    "  -q, --quiet     只输出结果和错误\n"
    "  -v, --verbose   同时在标准错误上输出请求日志的每一行\n"
    "  --version       显示版本和所用库的版本\n"
    "\n"
    "尺寸: large|超清, mw1024|高清 (默认), mw690|标清, thumb300|缩略\n"
    "配置文件: $XDG_CONFIG_HOME/fotoloom/config.toml (dest, size, names, "
    "profiles)\n"
    "每个命令都有 --help;选项也可写成 --选项=值。\n"
    "退出码: 0 全部照片已保存或已存在, 1 有照片下载失败, 2 用法错误,\n"
    "        3 未登录或登录已失效, 4 网络故障, 130 被中断\n";

// The exit codes are plain text here, with no link to constants such as kBadUsage or kNotSignedIn,
// so a changed code must be edited here and in the Chinese page. The same goes for the size names:
// they are spelled out in both general pages, both download pages and both versions of badSize,
// six strings in all.
constexpr std::string_view kUsageEn =
    "usage: fotoloom-cli [-q|-v] COMMAND [OPTIONS]\n"
    "       fotoloom-cli --version\n"
    "\n"
    "commands:\n"
    "  login                         sign in with a QR code; the sign-in is "
    "kept in the secret store\n"
    "  logout                        forget the saved sign-in\n"
    "  albums PROFILE [--json]       list the profile's albums and its liked "
    "photos\n"
    "  download PROFILE (--album N... | --all | --liked)\n"
    "           [--size SIZE] [--dest DIR] [--no-wait]\n"
    "           [--names id|post] [--xmp]\n"
    "                                download albums\n"
    "  backup [--size SIZE] [--dest DIR] [--no-wait] [--names id|post] "
    "[--xmp]\n"
    "                                download the albums and liked photos of "
    "every\n"
    "                                profile the config file lists\n"
    "  verify [DIR] [--repair]       check that the downloaded photos are "
    "intact\n"
    "\n"
    "  -q, --quiet     print only results and errors\n"
    "  -v, --verbose   also print the request log's lines on stderr\n"
    "  --version       print the version and those of the libraries\n"
    "\n"
    "sizes: large|超清, mw1024|高清 (the default), mw690|标清, thumb300|缩略\n"
    "config file: $XDG_CONFIG_HOME/fotoloom/config.toml (dest, size, names, "
    "profiles)\n"
    "Every command has --help; every option may be given as --option=value.\n"
    "exit codes: 0 every photo saved or already there, 1 some failed, 2 bad "
    "usage,\n"
    "            3 not signed in or the session is dead, 4 network failure,\n"
    "            130 interrupted\n";

// Tells the user beforehand what sessionKept and onlyThisRun report afterwards: the sign-in goes
// to the key ring, or, when there is none, is not saved at all.
constexpr std::string_view kLoginZh =
    "用法: fotoloom-cli login\n"
    "\n"
    "在终端显示二维码(同时保存为 PNG 文件并给出路径),用微博客户端扫描并确认。\n"
    "登录保存在系统密钥环中,供以后的 albums 和 download "
    "使用;没有可用的密钥环时\n"
    "不保存任何内容。\n";

// Several "\n" stand in the middle of a literal, so the printed lines end at other places than the
// source lines. When rewording, measure the printed line from one "\n" to the next.
constexpr std::string_view kLoginEn =
    "usage: fotoloom-cli login\n"
    "\n"
    "Shows a QR code in the terminal (also written as a PNG file whose path "
    "is\nprinted); scan and confirm it with the Weibo app. The sign-in is "
    "kept in the\ndesktop's secret store for later albums and download runs; "
    "without a secret\nstore nothing is saved.\n";

// The row numbers of this listing are what download's --album takes, so the two help pages have to
// describe the same numbering.
constexpr std::string_view kAlbumsZh =
    "用法: fotoloom-cli albums 主页 [--json]\n"
    "\n"
    "列出主页(地址或用户 ID)的相册,最后一行是我赞过的。\n"
    "  --json   以 JSON 输出\n";

constexpr std::string_view kAlbumsEn =
    "usage: fotoloom-cli albums PROFILE [--json]\n"
    "\n"
    "Lists the albums of PROFILE (an address or a user id); the last row is "
    "the\nphotos the owner liked (我赞过的).\n"
    "  --json   print JSON instead of a table\n";

// --all leaves out the liked photos, which need --liked; this is why the backup page names both
// options for what it fetches. The order in which the default folder is looked for (FOTOLOOM_DEST,
// then the config file's dest, then the photo folder) is a promise to the user and must change
// together with the code that resolves it.
constexpr std::string_view kDownloadZh =
    "用法: fotoloom-cli download 主页 (--album 序号... | --all | --liked)\n"
    "                            [--size 尺寸] [--dest 目录] [--no-wait]\n"
    "                            [--names id|post] [--xmp]\n"
    "\n"
    "下载相册到 目录/<昵称>/<相册名>/,与窗口相同的文件夹和文件名。\n"
    "  --album 序号...  albums 列出的序号,可给多个\n"
    "  --all            所有相册(不含我赞过的)\n"
    "  --liked          我赞过的\n"
    "  --size           large|超清, mw1024|高清(默认), mw690|标清, "
    "thumb300|缩略\n"
    "  --dest           目标目录;默认为 FOTOLOOM_DEST、配置文件的 dest,\n"
    "                   或照片目录(便携版在程序目录,否则在 图片/Fotoloom)\n"
    "  --no-wait        相册正被另一次下载使用时立即退出(代码 1),不等待\n"
    "  --names          照片文件名: id 原始编号(默认), post \"<日期> "
    "<微博内容>.<扩展名>\"\n"
    "                   换一种命名再次下载时,已有照片就地改名,不再下载\n"
    "  --xmp            每张照片旁写一个 XMP 说明文件 (<照片文件>.xmp): "
    "微博内容、\n                   昵称、相册、日期和照片地址\n";

// With --no-wait a busy album folder ends the run with code 1, the same code as failed photos, so
// a script cannot tell the two apart by the code and has to read the message. The naming example
// is quoted because a post's text can hold spaces.
constexpr std::string_view kDownloadEn =
    "usage: fotoloom-cli download PROFILE (--album N... | --all | --liked)\n"
    "                            [--size SIZE] [--dest DIR] [--no-wait]\n"
    "                            [--names id|post] [--xmp]\n"
    "\n"
    "Downloads into DIR/<nickname>/<album name>/, the same folders and file "
    "names\nas the window.\n"
    "  --album N...   album numbers as albums lists them, one or more\n"
    "  --all          every album (not the liked photos)\n"
    "  --liked        the photos the owner liked\n"
    "  --size         large|超清, mw1024|高清 (the default), mw690|标清 or\n"
    "                 thumb300|缩略\n"
    "  --dest         the folder to download into; by default FOTOLOOM_DEST, "
    "the\n                 config file's dest, or the photo folder (beside a "
    "portable\n                 copy, else Pictures/Fotoloom)\n"
    "  --no-wait      exit at once (code 1) instead of waiting while another "
    "run\n                 downloads the same album\n"
    "  --names        photo file names: id, the service's (the default), or "
    "post,\n                 \"<date> <post text>.<ext>\"; a rerun with the "
    "other naming\n                 renames the saved photos instead of "
    "fetching them\n"
    "  --xmp          an XMP sidecar beside each photo (<photo file>.xmp): "
    "the post's\n                 text, the nickname, the album, the date "
    "and the photo's address\n";

// Having nothing to forget counts as success, so a script may run logout without checking first.
// The two outcomes differ in their message, signedOut or nothingSaved, not in the code.
constexpr std::string_view kLogoutZh =
    "用法: fotoloom-cli logout\n"
    "\n"
    "从系统密钥环中删除保存的登录。没有保存的登录时也以代码 0 结束。\n";

constexpr std::string_view kLogoutEn =
    "usage: fotoloom-cli logout\n"
    "\n"
    "Forgets the sign-in kept in the secret store; ends with code 0 also "
    "when none\nwas saved.\n";

// The worst code of the whole run is what the user gets: if one profile has failed photos and the
// others are fine, the result is not 0 although most of the work succeeded.
constexpr std::string_view kBackupZh =
    "用法: fotoloom-cli backup [--size 尺寸] [--dest 目录] [--no-wait]\n"
    "                          [--names id|post] [--xmp]\n"
    "\n"
    "依次下载配置文件 profiles 中每个主页的所有相册 (--all) 和我赞过的\n"
    "(--liked),最后给出一行总结;退出码为其中最差的一个。\n";

constexpr std::string_view kBackupEn =
    "usage: fotoloom-cli backup [--size SIZE] [--dest DIR] [--no-wait]\n"
    "                           [--names id|post] [--xmp]\n"
    "\n"
    "Downloads every album (--all) and the liked photos (--liked) of each "
    "profile\nthat the config file's profiles list names, in turn; one "
    "summary at the end,\nand the exit code of the worst.\n";

// The checks named here (presence, length, SHA-256, whole picture) have one message each further
// down: photoMissing, photoWrongLength, photoWrongHash and photoNotWhole. A new kind of check
// needs a message there and a word in both verify pages.
constexpr std::string_view kVerifyZh =
    "用法: fotoloom-cli verify [目录] [--repair]\n"
    "\n"
    "按各相册文件夹中的索引检查目录(默认为程序所在目录)下的每个相册:\n"
    "照片是否存在、长度、SHA-256 以及图片是否完整。有问题的照片逐行列出;\n"
    "全部完好时退出码为 0,否则为 1。\n"
    "  --repair   从索引记录的地址重新下载损坏或缺失的照片\n";

// --repair depends on the addresses in the index, not on a fresh look at the album. For a photo
// without a recorded address there is repairNoAddress, which sends the user back to download.
constexpr std::string_view kVerifyEn =
    "usage: fotoloom-cli verify [DIR] [--repair]\n"
    "\n"
    "Checks every album folder under DIR (the program's folder by default) "
    "against\nits index: each photo there, of its length, its SHA-256, a "
    "whole picture.\nEach photo that is not is listed; the exit code is 0 "
    "when all is intact,\n1 otherwise.\n"
    "  --repair   fetch the damaged and missing photos again from the "
    "addresses\n             the index recorded\n";

// Maps an id to its two versions. The switch has no default, so a compiler that warns about
// unhandled enumerators points at an id added to Text without words here. A message that ends in a
// colon and a space, or in a space, is meant to be continued: unknownOption followed by "--foo"
// reads "unknown option: --foo". Keep that ending in both languages, or the added part runs into
// the words.
Pair pairOf(Text id) {
  switch (id) {
  case Text::usage:
    return {kUsageZh, kUsageEn};
  case Text::loginUsage:
    return {kLoginZh, kLoginEn};
  case Text::albumsUsage:
    return {kAlbumsZh, kAlbumsEn};
  case Text::downloadUsage:
    return {kDownloadZh, kDownloadEn};
  case Text::unknownCommand:
    return {"未知的命令: ", "unknown command: "};
  case Text::unknownOption:
    return {"未知的选项: ", "unknown option: "};
  case Text::missingValue:
    return {"选项缺少值: ", "option needs a value: "};
  case Text::missingProfile:
    return {"缺少主页地址", "PROFILE is missing"};
  case Text::extraArgument:
    return {"多余的参数: ", "unexpected argument: "};
  case Text::noSelection:
    return {"请给出 --album 序号、--all 或 --liked 中的一个",
            "give one of --album N, --all or --liked"};
  case Text::badAlbumNumber:
    return {"无效的相册序号: ", "not an album number: "};
  // The accepted names are listed inside the message, before the colon, so the rejected word still
  // comes last when it is appended.
  case Text::badSize:
    return {"无效的尺寸 (large|超清, mw1024|高清, mw690|标清, thumb300|缩略): ",
            "unknown size (large|超清, mw1024|高清, mw690|标清, "
            "thumb300|缩略): "};
  case Text::badNames:
    return {"无效的命名方式 (id|post): ", "unknown naming (id|post): "};
  case Text::notSignedIn:
    return {"未登录: 请先运行 fotoloom-cli login",
            "not signed in: run fotoloom-cli login first"};
  case Text::noSecretStore:
    return {"没有可用的密钥环,读不到保存的登录: 请在桌面会话中运行",
            "no secret store answers, so no saved sign-in can be read: run "
            "in a desktop session"};
  // The words say that the saved sign-in is gone, so they must not be printed before it has been
  // removed; sessionDied() keeps that order.
  case Text::sessionDead:
    return {"登录已失效,已删除保存的登录: 请重新运行 fotoloom-cli login",
            "the session has expired and was forgotten: run fotoloom-cli "
            "login again"};
  // Completed by notResumed() with the main site and a reason in brackets, giving a line such as
  // "the service cannot be reached: SITE (HTTP 503)".
  case Text::unreachable:
    return {"无法连接服务: ", "the service cannot be reached: "};
  case Text::qrWritten:
    return {"二维码图片: ", "QR code picture: "};
  case Text::scanPrompt:
    return {"请用微博客户端扫描二维码并确认登录",
            "scan the QR code with the Weibo app and confirm"};
  case Text::signedInAs:
    return {"已成功登录: ", "signed in as "};
  case Text::sessionKept:
    return {"登录已保存在系统密钥环中",
            "the sign-in is kept in the secret store"};
  case Text::onlyThisRun:
    return {"系统没有可用的密钥环,登录仅在本次运行有效",
            "no secret store answers: the sign-in lasts only for this run"};
  case Text::loginUnreachable:
    return {"无法连接登录服务: ", "the login service cannot be reached: "};
  // analyse() chooses between this and albumListUnreadable by how far it came: this one when the
  // owner's id was not yet known, the other when it was and the album list failed.
  case Text::profileUnreadable:
    return {"无法读取主页: ", "cannot read the profile: "};
  case Text::profileNotFound:
    return {"未找到该用户,请检查微博主页地址: ",
            "no such profile, check the address: "};
  case Text::albumListUnreadable:
    return {"无法读取相册列表: ", "cannot read the album list: "};
  // Headings of the albums table. To line up, padding has to count terminal columns: "序号" is six
  // bytes in UTF-8 and two characters, but fills four columns, while "#" fills one.
  case Text::columnNumber:
    return {"序号", "#"};
  case Text::columnAlbum:
    return {"相册", "album"};
  case Text::columnPhotos:
    return {"照片数", "photos"};
  case Text::columnCreated:
    return {"创建时间", "created"};
  case Text::noSuchAlbum:
    return {"没有这个相册序号: ", "no album has the number "};
  case Text::downloading:
    return {"正在下载: ", "downloading: "};
  // Has no space on either side, unlike verifyDamaged, so whoever puts a count before it supplies
  // the space.
  case Text::photos:
    return {"张", "photos"};
  case Text::albumDone:
    return {"下载完成: ", "done: "};
  case Text::listUnreadable:
    return {"读不到相册的照片列表: ", "cannot read the album's photo list: "};
  case Text::failedPhotos:
    return {"下载失败: ", "failed: "};
  case Text::summary:
    return {"全部完成,照片保存在 ", "all done, the photos are in "};
  case Text::summaryFailed:
    return {"下载失败的照片数, 其余照片所在目录: ",
            "photos that failed, and the folder of the others: "};
  case Text::destUnusable:
    return {"无法创建目标目录: ", "cannot create the folder: "};
  case Text::folderBusy:
    return {"相册文件夹正被另一次下载使用: ",
            "the album folder is in use by another run: "};
  case Text::albumFolderUnwritable:
    return {"无法写入相册文件夹: ", "cannot write the album folder: "};
  case Text::waitingForFolder:
    return {"等待另一次下载释放相册文件夹",
            "waiting for another run of this album to end"};
  // Two halves around a count. With 12 photos saved they give "interrupted: 12 saved; run again to
  // continue" and "已中断: 已保存 12 张; 再次运行即可继续". The spaces next to the number belong to the halves.
  case Text::interrupted:
    return {"已中断: 已保存 ", "interrupted: "};
  case Text::interruptedAfter:
    return {" 张; 再次运行即可继续", " saved; run again to continue"};
  // This and the next two name a specific cause for a destination that cannot be made, so the user
  // knows what to change; destUnusable is the wording without a cause.
  case Text::destNotAFolder:
    return {"目标目录的路径上有一个不是文件夹的文件: ",
            "a file that is no folder is in the way: "};
  case Text::destNoPermission:
    return {"没有权限创建目标目录: ", "no permission to create the folder: "};
  case Text::destReadOnly:
    return {"目标目录所在的文件系统只读: ",
            "the folder's file system is read-only: "};
  case Text::qrWaiting:
    return {"等待扫描二维码", "waiting for the QR code to be scanned"};
  case Text::qrScanned:
    return {"已扫描,请在手机上确认", "scanned: confirm on the phone"};
  case Text::qrConfirmed:
    return {"已确认,正在登录", "confirmed, signing in"};
  case Text::qrExpired:
    return {"二维码已过期,换一个新的",
            "the QR code expired, here is a new one"};
  case Text::qrState:
    return {"二维码状态 ", "QR code state "};
  case Text::logoutUsage:
    return {kLogoutZh, kLogoutEn};
  case Text::backupUsage:
    return {kBackupZh, kBackupEn};
  case Text::signedOut:
    return {"已退出登录,保存的登录已删除",
            "signed out: the saved sign-in is forgotten"};
  case Text::nothingSaved:
    return {"没有保存的登录,无需退出",
            "no sign-in was saved: nothing to forget"};
  case Text::configMalformed:
    return {"不是 键 = 值 的一行", "not a key = value line"};
  case Text::configDuplicateKey:
    return {"重复的键: ", "the key is given twice: "};
  // The English has no colon because the name that follows ends the sentence: with "size" added it
  // reads "bad value for size", in Chinese "值无效: size".
  case Text::configBadValue:
    return {"值无效: ", "bad value for "};
  case Text::configUnclosedList:
    return {"列表缺少结尾的 ]", "the list has no closing ]"};
  case Text::configUnknownKey:
    return {"未知的键,已忽略: ", "unknown key, ignored: "};
  case Text::backupNoProfiles:
    return {"配置文件没有列出主页 (profiles = [...]): ",
            "the config file lists no profiles (profiles = [...]): "};
  case Text::backupProfile:
    return {"备份主页: ", "backing up "};
  case Text::verifyUsage:
    return {kVerifyZh, kVerifyEn};
  case Text::notABackupFolder:
    return {"不是一个目录: ", "not a folder: "};
  case Text::noBackupFound:
    return {"目录中没有下载过的相册: ", "no downloaded album in "};
  case Text::photoMissing:
    return {"照片缺失: ", "missing: "};
  case Text::photoWrongLength:
    return {"照片长度不对: ", "wrong length: "};
  case Text::photoWrongHash:
    return {"照片内容已改变 (SHA-256 不符): ",
            "changed bytes (SHA-256 differs): "};
  case Text::photoNotWhole:
    return {"照片不完整: ", "not a whole picture: "};
  case Text::repairNoAddress:
    return {"无法重新下载 (索引中没有照片地址,请重新下载相册): ",
            "cannot fetch again (the index has no address; download the "
            "album again): "};
  case Text::repairFailed:
    return {"重新下载失败: ", "fetching again failed: "};
  case Text::verifyInterrupted:
    return {"检查已中断", "the check was interrupted"};
  // Starts a line put together from pieces: 120 photos in 3 folders read "120 photos in 3 albums:
  // all intact". After the colon comes verifyIntact, verifyRepaired, or a count with
  // verifyDamaged, as in "2 damaged or missing".
  case Text::verifyChecked:
    return {" 张照片, ", " photos in "};
  case Text::verifyFolders:
    return {" 个相册: ", " albums: "};
  case Text::verifyIntact:
    return {"全部完好", "all intact"};
  case Text::verifyRepaired:
    return {"损坏的照片已重新下载", "the damaged photos were fetched again"};
  case Text::verifyDamaged:
    return {" 张损坏或缺失", " damaged or missing"};
  case Text::noXmpHere:
    return {"此版本不能写 XMP 说明文件 (--xmp)",
            "this build writes no XMP sidecars (--xmp)"};
  case Text::sidecarsFailed:
    return {"无法写入的 XMP 说明文件数: ",
            "XMP sidecars that could not be written: "};
  }
  // Reached only by a value that is no enumerator, for instance from a cast. Both views are then
  // empty, so text() gives an empty text, not undefined behaviour from running off the end.
  return {};
}

} // namespace

// The first variable that has a value decides alone; later ones are not consulted even if it names
// neither Chinese nor English. LC_ALL=de_DE with LANG=en_US gives Chinese, while an empty LC_ALL
// is skipped and LANG=en_US then gives English.
Language userLanguage() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
      continue;
    const std::string_view locale(value);
    // "C." is matched with its dot so that C.UTF-8 counts as English without taking in other names
    // that begin with C. The test for "en" is a bare prefix and covers en_US.UTF-8 and en_GB
    // alike.
    if (locale == "C" || locale.starts_with("C.") || locale == "POSIX" ||
        locale.starts_with("en"))
      return Language::english;
    return Language::chinese;
  }
  return Language::chinese;
}

// The view points into string literals, so it stays valid for the whole run and the caller may
// keep it without copying.
std::string_view text(Language language, Text id) {
  const Pair pair = pairOf(id);
  return language == Language::english ? pair.english : pair.chinese;
}

std::string throttleNote(Language language, std::uint32_t remainingMs) {
  // Adding 999 before the division rounds up: 1 ms and 1000 ms both give 1, 1001 ms gives 2. A
  // wait still running is thus not announced as 0 seconds; only 0 ms gives 0.
  const std::string seconds = std::to_string((remainingMs + 999) / 1000);
  return language == Language::english
             ? "the service throttles: waiting " + seconds + " s"
             : "请求受限,等待 " + seconds + " 秒";
}

std::string backupSummary(Language language, std::size_t profiles,
                          std::int64_t saved, std::int64_t failed,
                          std::string_view folder) {
  // Copied because a std::string and a string_view do not join with + in the standard library of
  // C++20.
  const std::string where(folder);
  if (language == Language::english)
    return "backup done: " + std::to_string(profiles) + " profiles, " +
           std::to_string(saved) + " photos saved, " + std::to_string(failed) +
           " failed, in " + where;
  return "备份完成: " + std::to_string(profiles) + " 个主页, 已下载 " +
         std::to_string(saved) + " 张, 失败 " + std::to_string(failed) +
         " 张, 照片保存在 " + where;
}

} // namespace fotoloom::cli
