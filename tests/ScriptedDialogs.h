#pragma once
// Dialogs for window tests: answer from a script, record every text shown.

#include "widgets/Dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class TScriptedDialogs : public TDialogs {
public:
    struct TShown {
        QString Kind; // "message", "error", "confirm", "question", "information", "open", "save", "input"
        QString Text;
    };
    std::vector<TShown> Shown;
    // Answers, taken from the front; an empty queue cancels a file dialog and refuses a question.
    std::deque<std::optional<QString>> OpenAnswers;
    std::deque<std::optional<QString>> SaveAnswers;
    std::deque<bool> ConfirmAnswers;
    // Answers to the Yes/No questions; an empty queue answers No.
    std::deque<bool> QuestionAnswers;
    // Typed answers to text questions; an empty queue cancels.
    std::deque<std::optional<QString>> TextAnswers;
    // Where each file dialog was asked to start, in order.
    QStringList StartPaths;

    void ShowMessage(QWidget*, const QString& text) override { Shown.push_back({"message", text}); }
    void ShowError(QWidget*, const QString& text) override { Shown.push_back({"error", text}); }
    bool ConfirmOkCancel(QWidget*, const QString& text) override {
        Shown.push_back({"confirm", text});
        return Take(ConfirmAnswers).value_or(false);
    }
    bool ConfirmYesNo(QWidget*, const QString& text) override {
        Shown.push_back({"question", text});
        return Take(QuestionAnswers).value_or(false);
    }
    bool ConfirmYesNoDetails(QWidget*, const QString& text, const QString& details) override {
        Shown.push_back({"question", text + "\n--\n" + details});
        return Take(QuestionAnswers).value_or(false);
    }
    void ShowInformation(QWidget*, const QString& caption, const QString& text) override {
        Shown.push_back({"information", caption + "|" + text});
    }
    std::optional<QString> OpenFileName(QWidget*, const QString& filter, const QString& start) override {
        Shown.push_back({"open", filter});
        StartPaths.push_back(start);
        return Take(OpenAnswers).value_or(std::nullopt);
    }
    std::optional<QString> SaveFileName(QWidget*, const QString& filter, const QString& start) override {
        Shown.push_back({"save", filter});
        StartPaths.push_back(start);
        return Take(SaveAnswers).value_or(std::nullopt);
    }
    std::optional<QString> AskText(QWidget*, const QString& caption, const QString& prompt) override {
        Shown.push_back({"input", caption + "|" + prompt});
        return Take(TextAnswers).value_or(std::nullopt);
    }

    // "kind: text" of everything shown, in order.
    [[nodiscard]] QStringList Log() const {
        QStringList log;
        for (const auto& s : Shown) log.push_back(s.Kind + ": " + s.Text);
        return log;
    }

private:
    template <typename T> static std::optional<T> Take(std::deque<T>& queue) {
        if (queue.empty()) return std::nullopt;
        T v = queue.front();
        queue.pop_front();
        return v;
    }
};

// Installs scripted dialogs for as long as it lives.
class TScriptedDialogsScope {
public:
    TScriptedDialogsScope() {
        auto dialogs = std::make_unique<TScriptedDialogs>();
        FDialogs = dialogs.get();
        FPrevious = SetDialogs(std::move(dialogs));
    }
    ~TScriptedDialogsScope() { SetDialogs(std::move(FPrevious)); }
    TScriptedDialogsScope(const TScriptedDialogsScope&) = delete;
    TScriptedDialogsScope& operator=(const TScriptedDialogsScope&) = delete;
    TScriptedDialogs& operator*() const { return *FDialogs; }
    TScriptedDialogs* operator->() const { return FDialogs; }

private:
    TScriptedDialogs* FDialogs;
    std::unique_ptr<TDialogs> FPrevious;
};
