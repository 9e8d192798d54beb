/*
 * Builds a small dialog that reads a row count from a digits-only field. OK, Return and Enter all
 * store the parsed count in RowCount and then close the dialog through reject(), so callers read
 * RowCount rather than the dialog's result. Escape is swallowed, and only Cancel closes without
 * reading.
 */
#include "grid/CINSERTROWSDLG.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

CINSERTROWSDLG::CINSERTROWSDLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("插入行数"));
    setObjectName(QStringLiteral("insertRowsDialog"));
    auto* label = new QLabel(QStringLiteral("行数:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit1002"));
    m_edit->setAlignment(Qt::AlignCenter);
    // Digits only while typing.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("button1016"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("button1001"));
    // With no auto-default button, Return reaches keyPressEvent below instead of clicking a
    // button.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_edit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CINSERTROWSDLG::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CINSERTROWSDLG::ReadCount()
{
    bool ok = false;
    const qlonglong value = m_edit->text().trimmed().toLongLong(&ok);
    // An unparsable or empty text gives 0. Larger values are capped: "20000" becomes 10000.
    RowCount = ok ? int(std::clamp<qlonglong>(value, -2147483647LL, 10000LL)) : 0;
}

void CINSERTROWSDLG::OnOK()
{
    ReadCount();
    reject();
}

void CINSERTROWSDLG::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();  // Escape does not close this dialog
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ReadCount();
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
