/*
 * Builds the help text shown by the setup window, in Chinese, from a fixed list of lines. It
 * covers running the program once, registering the download library and using the context-menu
 * entry. It also covers the favourites, choosing and previewing movies, and handing downloads to
 * aria2.
 */
#include "helptext.h"

#include <QStringList>

namespace zv {

QString helpText()
{
    // Hard-wrapped by hand: the title at the margin, every other line indented
    // by four spaces, a blank line between the sections.
    static const QStringList lines = {
        QStringLiteral("如何使用Zorvane"),
        QString(),
        QStringLiteral("    运行Zorvane"),
        QStringLiteral("    安装后请先运行一次本程序zorvane，它把菜单项"),
        QStringLiteral("    “Zorvane下载Flash”写入当前用户的注册表；程序"),
        QStringLiteral("    所在的文件夹移动后请再运行一次。还要在程序所在的"),
        QStringLiteral("    文件夹中用命令“./regsvr libzorvanedll.so”注册"),
        QStringLiteral("    下载库。之后在浏览器iexplore中打开网页，在网页上"),
        QStringLiteral("    （不要在Flash动画上）单击右键，选择菜单项"),
        QStringLiteral("    “Zorvane下载Flash”，即可下载该网页中的Flash"),
        QStringLiteral("    （.SWF）文件。动画占满整个页面时，请在动画以外的"),
        QStringLiteral("    页面边缘单击右键。"),
        QString(),
        QStringLiteral("    收藏夹"),
        QStringLiteral("    请先在磁盘上建好用来存放下载动画的文件夹。在下载"),
        QStringLiteral("    窗口的收藏夹列表上单击右键，可以添加、修改或删除"),
        QStringLiteral("    收藏夹。每个收藏夹是一个Flash分类名称，对应一个"),
        QStringLiteral("    文件夹。下载前先选好收藏夹，动画就保存到它的"),
        QStringLiteral("    文件夹中。"),
        QString(),
        QStringLiteral("    Flash文件的选择和预览"),
        QStringLiteral("    可以选择一个或多个动画下载。用网络蚂蚁或直接下载"),
        QStringLiteral("    时，可以为要保存的动画命名：每个动画已有一个临时"),
        QStringLiteral("    文件名，双击即可修改。Flash预览可以随时打开或"),
        QStringLiteral("    关闭。"),
        QString(),
        QStringLiteral("    Flash文件下载"),
        QStringLiteral("    网络蚂蚁和网际快车两个选项把下载任务交给下载管理器"),
        QStringLiteral("    aria2：使用前请先启动本系统附带的交接服务程序"),
        QStringLiteral("    zorvane-aria2（它在需要时自己启动aria2）。下载按钮"),
        QStringLiteral("    把任务交给它，或者直接下载。不同网页中的多个动画"),
        QStringLiteral("    可以同时下载。没有启动交接服务时，请使用直接下载。"),
    };
    // Joined with CR LF, so the last line has no line break after it and each empty entry becomes
    // a blank line between sections.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace zv
