/*
 * Implements the dialog interface with Qt's message boxes, file dialogs and input dialog, and
 * keeps the implementation in use in one function-local static that Dialogs reads and SetDialogs
 * swaps. Every box carries the fixed application title except ShowInformation, which takes its
 * caption from the caller. QtFileFilter turns the pipe-separated filter form into the one Qt's
 * file dialogs read.
 */
#include "widgets/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

namespace {

class TQtDialogs : public TDialogs {
public:
    void ShowMessage(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QApplicationTitle(), text, QMessageBox::Ok, parent);
        box.exec();
    }
    void ShowError(QWidget* parent, const QString& text) override {
        QMessageBox::critical(parent, QApplicationTitle(), text, QMessageBox::Ok);
    }
    bool ConfirmOkCancel(QWidget* parent, const QString& text) override {
        // Cancel is the default button, so pressing Enter alone answers false; ConfirmYesNo does
        // the same with No.
        return QMessageBox::question(parent, QApplicationTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    }
    bool ConfirmYesNo(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QApplicationTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    bool ConfirmYesNoDetails(QWidget* parent, const QString& text, const QString& details) override {
        QMessageBox box(QMessageBox::Question, QApplicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        box.setDetailedText(details);
        return box.exec() == QMessageBox::Yes;
    }
    void ShowInformation(QWidget* parent, const QString& caption, const QString& text) override {
        QMessageBox::information(parent, caption, text, QMessageBox::Ok);
    }
    std::optional<QString> OpenFileName(QWidget* parent, const QString& filter, const QString& start) override {
        const QString name = QFileDialog::getOpenFileName(parent, QString(), start, QtFileFilter(filter));
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
    std::optional<QString> SaveFileName(QWidget* parent, const QString& filter, const QString& start) override {
        // Overwrite confirmation is off so that the caller asks its own question about an existing
        // file.
        const QString name = QFileDialog::getSaveFileName(parent, QString(), start, QtFileFilter(filter), nullptr,
                                                          QFileDialog::DontConfirmOverwrite);
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
    std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt) override {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
        // OK with an empty line returns an empty string; only Cancel gives nothing.
        if (!ok) return std::nullopt;
        return text;
    }

private:
    static QString QApplicationTitle() { return QStringLiteral("Ravelin"); }
};

std::unique_ptr<TDialogs>& Installed() {
    // Holds the real dialogs from first use until SetDialogs swaps in others.
    static std::unique_ptr<TDialogs> dialogs = std::make_unique<TQtDialogs>();
    return dialogs;
}

} // namespace

TDialogs& Dialogs() { return *Installed(); }

std::unique_ptr<TDialogs> SetDialogs(std::unique_ptr<TDialogs> dialogs) {
    if (!dialogs) dialogs = std::make_unique<TQtDialogs>();
    // After the swap, dialogs holds the previous object; a reference taken from Dialogs() before
    // this call stays valid only while the caller keeps the returned pointer.
    std::swap(Installed(), dialogs);
    return dialogs;
}

QString QtFileFilter(const QString& toolkitFilter) {
    const QStringList parts = toolkitFilter.split(QLatin1Char('|'));
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList filters;
    // Parts are read as name/pattern pairs: an odd last part is dropped, and an empty filter gives
    // an empty result. For "Report XML File (*.xml)|*.xml|All Files (*.*)|*.*" the pairs start at
    // 0 and 2 and give "Report XML File (*.xml);;All Files (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // Strips the patterns in parentheses at the end of the name, so they are not written
        // twice.
        name.remove(trailingPatterns);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        // Qt reads the patterns from the parentheses, separated by blanks.
        filters.push_back(name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}
