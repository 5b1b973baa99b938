#include "ui/HelpText.h"

#include "codec/Values.h"
#include "codec/Version.h"

namespace mirvane {

QStringList HelpTextLines() {
  const QString author = QString::fromUtf8(kAuthorName);
  const QString web = QString::fromUtf8(kWebAddress);
  const QString mail = QString::fromUtf8(kEmailAddress);
  return {
      // Product facts.
      QStringLiteral("软件名称：Mirvane"),
      QStringLiteral("最新版本：") + QString::fromUtf8(kVersion) +
          QStringLiteral(" ( build 20060916 )"),
      QStringLiteral("软件类别：免费软件"),
      QStringLiteral("发布日期：2005.09.16"),
      QStringLiteral("文件大小：220KB"),
      QStringLiteral("使用平台：Win9X/Me/NT/2000/XP/2003/"),
      QStringLiteral("作者名称：") + author,
      QStringLiteral("作者主页：") + web,
      QStringLiteral("电子邮件：") + mail,
      // Introduction.
      QStringLiteral("软件简介："),
      QStringLiteral("   本软件可用于html网页加密,加密后的网页能够正常在Internet "),
      QStringLiteral("Explorer或者Netscape Navigator浏览,但是源代码无法正常编辑或查"),
      QStringLiteral("看,能够比较有效的保护您的劳动成果。支持单个html文件加密,具有针"),
      QStringLiteral("对性的保护您的重要html文件。同时支持批量html文件加密解密,支持目"),
      QStringLiteral("录及子目录html文件加密解密,更加快捷方便。强大的html文件备份及还"),
      QStringLiteral("原机制及时有效的保护您的原html文件。"),
      QString(),
      QStringLiteral("如果有问题或建议请与我联系：") + mail + QStringLiteral("."),
      QString(),
      QString(),
      QString(45, QLatin1Char('=')),
      QString(),
      QString(),
      // The licence agreement.
      QStringLiteral("Mirvane 软件最终用户许可协议"),
      QString(),
      QStringLiteral("(本协议受中华人民共和国管辖)"),
      QString(),
      QStringLiteral("   本《最终用户许可协议》(以下简称《协议》)是您(个人或单一实体)与"),
      QStringLiteral("作者") + author + QStringLiteral("之间就Mirvane软件产品订立的法律协议。请在"),
      QStringLiteral("使用本软件产品之前仔细阅读本《协议》的全部条款。"),
      QString(),
      QStringLiteral("   本“软件产品”包括计算机软件、随附的说明文字以及电子文档。“软件"),
      QStringLiteral("产品”还包括作者提供给您的原“软件产品”的任何更新和补充资料(如果"),
      QStringLiteral("有的话)。"),
      QString(),
      QStringLiteral("   您一旦安装、复制或以其他方式使用本“软件产品”,即表示您同意接受"),
      QStringLiteral("本《协议》各项条款的约束。如您不同意本《协议》的条款,请不要安装、"),
      QStringLiteral("复制或使用本“软件产品”。"),
      QString(),
      QStringLiteral("1.本“软件产品”受著作权法、国际著作权条约以及其他知识产权法律和条约"),
      QStringLiteral("的保护。本“软件产品”只许可使用,而不出售。"),
      QString(),
      QStringLiteral("2.本“软件产品”(包括但不限于其中所含的任何程序、图像和文字)的一切"),
      QStringLiteral("所有权和著作权均归作者") + author + QStringLiteral("所有。"),
      QString(),
      QStringLiteral("3.您不得:"),
      QStringLiteral("* 删除本“软件产品”及其副本上关于作者著作权的任何信息;"),
      QStringLiteral("* 销售、出租本“软件产品”的任何部分;"),
      QStringLiteral("* 制作或提供本“软件产品”的破解程序;"),
      QStringLiteral("* 对本“软件产品”进行反向工程、反向编译或反汇编。"),
      QString(),
      QStringLiteral("4.如您未遵守本《协议》的任何条款,作者有权终止本《协议》。此时您必须"),
      QStringLiteral("停止使用本“软件产品”,并销毁其全部副本。"),
      QString(),
      QStringLiteral("5.本《协议》的条款适用于本“软件产品”任何形式的副本。"),
      QString(),
      QStringLiteral("6.您使用本“软件产品”的风险完全由您自行承担。作者及其代理人对因使用"),
      QStringLiteral("或不能使用本“软件产品”所引起的任何损失均不承担责任。"),
      QString(),
      QStringLiteral("7.如果您对本《协议》有任何疑问,或希望与作者联系,请发送电子邮件至:"),
      QStringLiteral("(") + mail + QStringLiteral(")"),
      QStringLiteral("作者将尽快给您答复。"),
      QString(),
      QStringLiteral("8.本《协议》的最终解释权归作者所有。"),
      QString(),
      author,
      QString(),
  };
}

}  // namespace mirvane
