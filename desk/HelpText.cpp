/*
 * Builds the help text anew on each call: product facts, an introduction, then the licence
 * agreement. Sentences are already broken by hand across entries and an empty string is a blank
 * line, so the order of the entries is the layout.
 */
#include "desk/HelpText.h"

#include "base/Product.h"

namespace mirvane::desk {

// The literals have no u8 prefix, so the result is UTF-8 only if the compiler's execution
// character set is UTF-8.
std::vector<std::string> HelpTextUtf8Lines() {
  // As std::string, these values can be joined with + to the literals around them. Author and mail
  // recur in the licence, so every mention follows the one constant.
  const std::string author = kAuthorName;
  const std::string web = kWebAddress;
  const std::string mail = kEmailAddress;
  // Each comma ends a line: without it, two neighbouring literals would silently merge into one
  // entry. The rule of 45 equals signs needs its parentheses, since braces would make a string of
  // two characters.
  return {
      // Product facts.
      "软件名称：Mirvane",
      std::string("最新版本：") + kVersion +
          " ( build 20060916 )",
      "软件类别：免费软件",
      "发布日期：2005.09.16",
      "文件大小：220KB",
      "使用平台：Win9X/Me/NT/2000/XP/2003/",
      "作者名称：" + author,
      "作者主页：" + web,
      "电子邮件：" + mail,
      // Introduction.
      "软件简介：",
      "   本软件可用于html网页加密,加密后的网页能够正常在Internet ",
      "Explorer或者Netscape Navigator浏览,但是源代码无法正常编辑或查",
      "看,能够比较有效的保护您的劳动成果。支持单个html文件加密,具有针",
      "对性的保护您的重要html文件。同时支持批量html文件加密解密,支持目",
      "录及子目录html文件加密解密,更加快捷方便。强大的html文件备份及还",
      "原机制及时有效的保护您的原html文件。",
      std::string(),
      "如果有问题或建议请与我联系：" + mail + ".",
      std::string(),
      std::string(),
      std::string(45, '='),
      std::string(),
      std::string(),
      // The licence agreement.
      "Mirvane 软件最终用户许可协议",
      std::string(),
      "(本协议受中华人民共和国管辖)",
      std::string(),
      "   本《最终用户许可协议》(以下简称《协议》)是您(个人或单一实体)与",
      "作者" + author + "之间就Mirvane软件产品订立的法律协议。请在",
      "使用本软件产品之前仔细阅读本《协议》的全部条款。",
      std::string(),
      "   本“软件产品”包括计算机软件、随附的说明文字以及电子文档。“软件",
      "产品”还包括作者提供给您的原“软件产品”的任何更新和补充资料(如果",
      "有的话)。",
      std::string(),
      "   您一旦安装、复制或以其他方式使用本“软件产品”,即表示您同意接受",
      "本《协议》各项条款的约束。如您不同意本《协议》的条款,请不要安装、",
      "复制或使用本“软件产品”。",
      std::string(),
      "1.本“软件产品”受著作权法、国际著作权条约以及其他知识产权法律和条约",
      "的保护。本“软件产品”只许可使用,而不出售。",
      std::string(),
      "2.本“软件产品”(包括但不限于其中所含的任何程序、图像和文字)的一切",
      "所有权和著作权均归作者" + author + "所有。",
      std::string(),
      "3.您不得:",
      "* 删除本“软件产品”及其副本上关于作者著作权的任何信息;",
      "* 销售、出租本“软件产品”的任何部分;",
      "* 制作或提供本“软件产品”的破解程序;",
      "* 对本“软件产品”进行反向工程、反向编译或反汇编。",
      std::string(),
      "4.如您未遵守本《协议》的任何条款,作者有权终止本《协议》。此时您必须",
      "停止使用本“软件产品”,并销毁其全部副本。",
      std::string(),
      "5.本《协议》的条款适用于本“软件产品”任何形式的副本。",
      std::string(),
      "6.您使用本“软件产品”的风险完全由您自行承担。作者及其代理人对因使用",
      "或不能使用本“软件产品”所引起的任何损失均不承担责任。",
      std::string(),
      "7.如果您对本《协议》有任何疑问,或希望与作者联系,请发送电子邮件至:",
      "(" + mail + ")",
      "作者将尽快给您答复。",
      std::string(),
      "8.本《协议》的最终解释权归作者所有。",
      std::string(),
      author,
      std::string(),
  };
}

}  // namespace mirvane::desk
