// ravelin: the window. It reads no command line; files come in through File > Open or a drop.

#include "app/Unit1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelin"));
    QApplication::setDesktopFileName(QStringLiteral("ravelin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ravelin")));
    TForm1 form;
    form.show();
    return QApplication::exec();
}
