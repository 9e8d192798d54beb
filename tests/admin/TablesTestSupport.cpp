/*
 * Drives the table management dialog the way a user does and reads the test server directly, so
 * tests can compare what the dialog shows with what the database holds. The free functions build
 * and read the catalogue (tablename, tablebak) and the data and type tables with plain SQL through
 * AdminExec and AdminScalar. List queries join their values with GROUP_CONCAT on the 0x1f
 * character, and Column splits them back. Dialog owns one shown dialog and turns clicks and typing
 * into synthetic Qt events. Most of its actions end with Wait, which blocks until background tasks
 * finish and then checks that the dialog is no longer busy.
 */
#include "TablesTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "grid/CGridCtrl.h"
#include "grid/CComboEdit.h"
#include "grid/CGridCellCombo.h"
#include "grid/CInPlaceList.h"
#include "platform/TaskRunner.h"
#include "support/TestDatabase.h"

namespace tablestest {

using testsupport::AdminExec;
using testsupport::AdminScalar;

namespace {

// An empty scalar gives an empty list, not the one empty string that QString::split would give.
// The split character must match the SEPARATOR 0x1f in each query.
QStringList Column(const QString& sql)
{
    const QString joined = AdminScalar(sql);
    return joined.isEmpty() ? QStringList() : joined.split(u'\x1f');
}

}  // namespace

void TypeText(QWidget* target, const QString& text, bool toTarget)
{
    for (const QChar c : text) {
        // The receiver is chosen for each character, so when a first key opens an editor that
        // takes the focus, the remaining characters go into that editor.
        QWidget* to = QApplication::focusWidget() && !toTarget ? QApplication::focusWidget() : target;
        // Printable ASCII is sent as key clicks. Any other character, such as a Chinese one, is
        // sent as an input-method commit, which a key click cannot carry.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            QTest::keyClick(to, char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(to, &commit);
        }
    }
}

void ClearTables()
{
    testsupport::TestDatabase();
    const QStringList tables = ExistingTables();
    for (const QString& t : tables)
        AdminExec(QStringLiteral("DROP TABLE `%1`").arg(t));
    // The catalogue rows are emptied as well, so the listed and hidden names start empty along
    // with the tables.
    AdminExec(QStringLiteral("DELETE FROM tablename; DELETE FROM tablebak; DELETE FROM table_stamp; DELETE FROM report_stamp"));
}

void MakeTable(const QString& table, const QStringList& headers, const QStringList& types)
{
    // Example: MakeTable("表_abc", {"姓名"}, {"非空"}) sends one batch: CREATE TABLE 表_abc (id …, 乡镇
    // text, 学校 text, 姓名 text, PRIMARY KEY (id)); CREATE TABLE 表_abcinfo (姓名 text); INSERT INTO
    // 表_abcinfo VALUES ('非空'); INSERT INTO tablename VALUES ('表_abc').
    QString data = QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT,乡镇 text,学校 text,").arg(table);
    QString info = QStringLiteral("CREATE TABLE %1info (").arg(table);
    QStringList quoted;
    for (int i = 0; i < headers.size(); ++i) {
        data += headers[i] + QStringLiteral(" text,");
        info += headers[i] + (i + 1 < headers.size() ? QStringLiteral(" text,") : QStringLiteral(" text"));
        // A type missing from `types` becomes '', because QStringList::value returns an empty
        // string past the end.
        quoted << QStringLiteral("'%1'").arg(types.value(i));
    }
    AdminExec(data + QStringLiteral("PRIMARY KEY (id));") + info + QStringLiteral(");")
              + QStringLiteral("INSERT INTO %1info VALUES (%2);").arg(table, quoted.join(u','))
              + QStringLiteral("INSERT INTO tablename VALUES ('%1')").arg(table));
}

QStringList ExistingTables()
{
    // The escaped underscore is matched literally, so every data table starting with 表_ is
    // returned together with its info table, sorted by name.
    return Column(QStringLiteral(
        "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME SEPARATOR 0x1f) FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME LIKE '表\\_%'"));
}

QStringList Listed()
{
    return Column(QStringLiteral("SELECT GROUP_CONCAT(Name SEPARATOR 0x1f) FROM tablename"));
}

QStringList Hidden()
{
    return Column(QStringLiteral("SELECT GROUP_CONCAT(tablename SEPARATOR 0x1f) FROM tablebak"));
}

QString StoredTypes(const QString& table)
{
    // Reads the type table's column names in table order, then joins its row with CONCAT_WS. For
    // example, columns 姓名 and 年级 holding 非空 and 年级 give "非空|年级".
    const QStringList fields = Column(QStringLiteral(
        "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION SEPARATOR 0x1f) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='%1info'").arg(table));
    // A missing type table has no columns, so an empty text is returned without querying it.
    if (fields.isEmpty())
        return QString();
    return AdminScalar(QStringLiteral("SELECT CONCAT_WS('|',%1) FROM %2info").arg(fields.join(u','), table));
}

// Opening must succeed. The window is then activated and waited for, because clicks and key events
// need the dialog active, and Wait lets the list load finish.
Dialog::Dialog() : dialog(std::make_unique<admin::CCreateTble>(0))
{
    EXPECT_TRUE(dialog->Open());
    dialog->show();
    dialog->activateWindow();
    (void)QTest::qWaitForWindowActive(dialog.get());
    Wait();
}

Dialog::~Dialog()
{
    // This runs before the member dialog is destroyed, so no background task is still working on
    // it.
    platform::WaitForTasks();
}

CGridCtrl* Dialog::Grid() const
{
    return dialog->Grid();
}

void Dialog::Wait() const
{
    // An ASSERT in a void helper only leaves Wait itself; the caller goes on after a failure.
    ASSERT_TRUE(platform::WaitForTasks());
    EXPECT_FALSE(dialog->Busy());
}

void Dialog::Press(int id) const
{
    QTest::mouseClick(dialog->Button(id), Qt::LeftButton);
    Wait();
}

void Dialog::TypeInCell(int row, int col, const QString& text) const
{
    CGridCtrl* grid = Grid();
    Activate();
    // A cell with no rectangle falls back to an empty QRect, and that rectangle's center is
    // clicked instead.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(row, col).value_or(QRect()).center());
    QApplication::processEvents();  // an edit ended by the click hands its text back first
    if (!dynamic_cast<CGridCellCombo*>(grid->CellAt(row, col))) {
        // The first character opens the editor, which takes the rest.
        TypeText(grid, text);
        return;
    }
    // A first character whose code is an arrow key's (an apostrophe is the right arrow's) would
    // be taken as that key, so the type cell is opened with F2, its dropped list closed as a
    // click into the edit field does, and the text typed over the old one.
    QTest::keyClick(grid, Qt::Key_F2);
    auto* list = qobject_cast<CInPlaceList*>(grid->Editor());
    // F2 must have opened a CInPlaceList editor; otherwise the helper stops here.
    ASSERT_NE(list, nullptr);
    list->hidePopup();
    // Closing the popup can leave it as the active window, so the dialog is activated again before
    // typing.
    Activate();
    // Selecting all makes the typed text replace the cell's old value.
    list->EditPart()->selectAll();
    TypeText(list->EditPart(), text, true);
}

void Dialog::ChooseInCell(int row, int col, const QString& option) const
{
    CGridCtrl* grid = Grid();
    Activate();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(row, col).value_or(QRect()).center());
    QApplication::processEvents();  // an edit ended by the click hands its text back first
    QTest::keyClick(grid, Qt::Key_F2);
    auto* list = qobject_cast<CInPlaceList*>(grid->Editor());
    ASSERT_NE(list, nullptr);
    // The list must already be dropped, since the option is clicked inside its view.
    ASSERT_TRUE(list->view()->isVisible());
    const int i = list->findText(option);
    ASSERT_GE(i, 0);
    QAbstractItemView* view = list->view();
    // The view is scrolled first, so the option's rectangle lies inside the viewport when it is
    // clicked.
    view->scrollTo(view->model()->index(i, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(i, 0)).center());
}

void Dialog::Activate() const
{
    // The offscreen platform leaves a closed drop-down list the active window, where a window
    // manager would give the activation back to the dialog.
    if (QApplication::activeWindow() != dialog.get()) {
        dialog->activateWindow();
        (void)QTest::qWaitForWindowActive(dialog.get());
    }
}

void Dialog::EndEdit() const
{
    CGridCtrl* grid = Grid();
    Activate();
    // Clicks column 0 of row 1. processEvents then lets the ended editor hand back its text before
    // the caller reads the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(1, 0).value_or(QRect()).center());
    QApplication::processEvents();
}

void Dialog::SetColumnCount(const QString& count) const
{
    QLineEdit* edit = dialog->ColumnCountEdit();
    edit->setFocus();
    edit->selectAll();
    TypeText(edit, count);
    // When nothing is typed the selection is still there, and Backspace deletes it to leave the
    // field empty.
    if (count.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
}

void Dialog::TypeName(const QString& name) const
{
    QLineEdit* edit = dialog->TableNameEdit();
    edit->setFocus();
    // The field is cleared rather than selected, so the typed name stands alone.
    edit->clear();
    TypeText(edit, name);
}

void Dialog::Pick(const QString& table) const
{
    PickIn(*dialog, table);
    // Adds the busy check that PickIn leaves out.
    Wait();
}

void Dialog::PickIn(admin::CCreateTble& dialog, const QString& table)
{
    QComboBox* list = dialog.TableList();
    const int i = list->findText(table);
    // The function is static so a test can pick in any CCreateTble, and the failure message names
    // the missing table.
    ASSERT_GE(i, 0) << table.toStdString();
    // The popup is shown so that the item's row has a visual rectangle to click.
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(i, 0)).center());
    ASSERT_TRUE(platform::WaitForTasks());
}

QStringList Dialog::ListItems() const
{
    QStringList items;
    for (int i = 0; i < dialog->TableList()->count(); ++i)
        items << dialog->TableList()->itemText(i);
    return items;
}

QStringList Dialog::RowTexts(int row) const
{
    QStringList texts;
    // Starts at column 1, skipping column 0, which EndEdit clicks as the row label.
    for (int c = 1; c < Grid()->Columns(); ++c)
        texts << Grid()->CellText(row, c);
    return texts;
}

}  // namespace tablestest
