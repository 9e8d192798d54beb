/*
 * A frameless modal dialog that asks for two column numbers. OnOk hands both texts to
 * MergeColumnsProblem. On success it stores the numbers and accepts; on failure it shows the
 * problem and stays open. IdColumn and AmountColumn stay -1 until an accept, so the caller reads
 * them only after the dialog has been accepted.
 */
#include "workspace/INPUTDLG.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Prompter.h"
#include "workspace/core/AmountMerge.h"

namespace workspace {

INPUTDLG::INPUTDLG(int columns, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_columns(columns)
{
    setModal(true);
    setObjectName(QStringLiteral("INPUTDLG"));
    // A frameless dialog has no border of its own; the frame keeps it apart from the window below.
    setStyleSheet(QStringLiteral("workspace--INPUTDLG { border: 1px solid palette(dark); }"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(18, 14, 18, 12);
    layout->setHorizontalSpacing(10);
    m_idEdit = new QLineEdit(this);
    m_idEdit->setObjectName(QStringLiteral("1002"));
    m_amountEdit = new QLineEdit(this);
    m_amountEdit->setObjectName(QStringLiteral("1008"));
    m_ok = new QPushButton(QStringLiteral("确 定"), this);
    m_ok->setObjectName(QStringLiteral("1016"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("1001"));
    // Enter is the OK button: it reads and checks the numbers like a click does.
    m_ok->setDefault(true);
    // An auto-default button becomes the default while it has focus, so Close would otherwise take
    // Enter away from OK whenever it is focused.
    m_close->setAutoDefault(false);
    layout->addWidget(new QLabel(QStringLiteral("请输入身份证号列:"), this), 0, 0);
    layout->addWidget(m_idEdit, 0, 1);
    layout->addWidget(m_ok, 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("请输入金额列:"), this), 1, 0);
    layout->addWidget(m_amountEdit, 1, 1);
    layout->addWidget(m_close, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("(先使用数据汇总功能,再填写相应列)"), this), 2, 0, 1, 3);
    connect(m_ok, &QPushButton::clicked, this, &INPUTDLG::OnOk);
    // Closing leaves both stored column numbers at -1.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    resize(455, 170);
}

void INPUTDLG::OnOk()
{
    // Only empty texts are caught here. An edit holding only spaces reaches MergeColumnsProblem
    // and fails there as a non-integer.
    if (m_idEdit->text().isEmpty() || m_amountEdit->text().isEmpty())
        return;
    int id = -1, amount = -1;
    // `id` and `amount` are written only when no problem is returned.
    const QString problem = MergeColumnsProblem(m_idEdit->text(), m_amountEdit->text(), m_columns, &id, &amount);
    if (!problem.isEmpty()) {
        platform::Say(problem);
        return;
    }
    m_idColumn = id;
    m_amountColumn = amount;
    // OK is disabled as the dialog accepts.
    m_ok->setEnabled(false);
    accept();
}

}  // namespace workspace
