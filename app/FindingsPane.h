#pragma once
// The findings pane under the tree: the load's and the validator's findings that name a place, one
// line each (type icon, offset, message), in file order; double-click or Enter shows the chunk.

#include "app/DamageFindings.h"

#include <QListWidget>

#include <cstdint>
#include <functional>
#include <vector>

class TFindingsPane : public QListWidget {
public:
    explicit TFindingsPane(QWidget* parent);

    // Shows the chunk at the offset a finding names; set by the window.
    std::function<void(int64_t)> OnGoTo;

    // Lists the first MaxRows findings, then a line saying how many more there are, then note (if
    // any); "No findings." when there is nothing at all.
    void ShowFindings(const std::vector<const TDamageFinding*>& findings, const QString& note);
    static constexpr int MaxRows = 1000;

    // The offset the line at row names; -1 for a line that names none.
    [[nodiscard]] int64_t RowOffset(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void GoToItem(const QListWidgetItem* item);
};

// The standard icon of a finding's type: the warning or the error sign.
[[nodiscard]] QIcon FindingIcon(const QWidget& widget, int32_t type);
