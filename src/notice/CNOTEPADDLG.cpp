/*
 * Shows the notice in a text box and, for role 0, lets it be saved. Load and OnSave each do their
 * database work on a task with its own session. Each reports back through a completion that first
 * checks the dialog still exists. SetBusy, m_read and m_saving keep saving off until a read has
 * succeeded and hold the window open during a save. Every finished task emits TaskFinished.
 */
#include "notice/CNOTEPADDLG.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "db/Session.h"
#include "notice/core/NoticeText.h"
#include "platform/Prompter.h"
#include "platform/TaskRunner.h"

namespace notice {

namespace {
// Pixel sizes used only by the role 0 layout.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;
}  // namespace

QFont CNOTEPADDLG::NoticeFont()
{
    QFont font(QStringLiteral("宋体"), 16);
    // The first of these that the machine has is used; Linux rarely has 宋体 itself.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK"),
                      QStringLiteral("Noto Sans CJK")});
    return font;
}

CNOTEPADDLG::CNOTEPADDLG(int role, QWidget* parent) : QDialog(parent), m_role(role)
{
    setObjectName(QStringLiteral("CNOTEPADDLG"));
    setWindowTitle(QStringLiteral("动态通知"));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("edit1002"));
    // Lines wrap at the box's width; only the vertical scroll bar shows.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setFont(NoticeFont());
    m_save = new QPushButton(QStringLiteral("保存文字"), this);
    m_save->setObjectName(QStringLiteral("button1042"));
    m_save->setAutoDefault(false);
    // Only role 0 sees the save button; other roles' text box fills the whole dialog.
    m_save->setVisible(m_role == 0);
    connect(m_save, &QPushButton::clicked, this, &CNOTEPADDLG::OnSave);
    resize(640, 480);
    Layout();
    // Others see the text kept from their first read; the county administrator always reads.
    if (m_role != 0 && !CachedNoticeText().isEmpty())
        m_text->setPlainText(CachedNoticeText());
    else
        Load();
}

void CNOTEPADDLG::Layout()
{
    const QRect area = rect();
    if (m_role != 0) {
        m_text->setGeometry(area);
        return;
    }
    // Example at 640 by 480: buttonTop is 445, the text box is 438 high, and the button sits at x
    // 275.
    const int buttonTop = area.height() - kMargin - kButtonHeight;
    m_text->setGeometry(0, 0, area.width(), buttonTop - kMargin);
    m_save->setGeometry((area.width() - kButtonWidth) / 2, buttonTop, kButtonWidth, kButtonHeight);
}

void CNOTEPADDLG::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Layout();
}

void CNOTEPADDLG::SetBusy(bool busy)
{
    m_busy = busy;
    // Saving is enabled only when no task runs and a read has succeeded.
    m_save->setEnabled(!busy && m_read);
}

void CNOTEPADDLG::Load()
{
    SetBusy(true);
    m_text->setReadOnly(true);
    // The result is shared between the worker and the completion. The settings are copied so that
    // the worker opens its own session; when that session fails to open, the result stays as
    // constructed.
    auto read = std::make_shared<NoticeRead>();
    const db::ConnectionSettings settings = db::Settings();
    // QPointer turns null if the dialog is destroyed, so a late completion does nothing.
    QPointer<CNOTEPADDLG> self(this);
    platform::StartTask(
        [read, settings] {
            db::Session session(settings);
            if (session.Open())
                *read = ReadNotice(session);
        },
        [self, read] {
            if (!self)
                return;
            self->m_read = read->ok;
            self->SetBusy(false);
            self->m_text->setReadOnly(!read->ok);
            // The window was closed while the read waited: what it brings is dropped.
            if (self->m_closed) {
                emit self->TaskFinished();
                return;
            }
            if (!read->ok) {
                if (!read->error.isEmpty())
                    platform::Say(read->error);
            } else if (read->hasRow) {
                CachedNoticeText() = read->text;
                self->m_text->setPlainText(read->text);
                self->m_storedText = read->text;
            }
            // The text as it stood right after the read is kept so that NoticeTextToSave can
            // compare the edit against it.
            self->m_shownText = self->m_text->toPlainText();
            emit self->TaskFinished();
        });
}

void CNOTEPADDLG::OnSave()
{
    if (m_busy || !m_read)
        return;
    SetBusy(true);
    m_saving = true;
    const QString text = NoticeTextToSave(m_text->toPlainText(), m_shownText, m_storedText);
    const db::ConnectionSettings settings = db::Settings();
    auto error = std::make_shared<QString>();
    auto outcome = std::make_shared<int>(0);  // 0 no session, 1 saved, 2 refused
    QPointer<CNOTEPADDLG> self(this);
    platform::StartTask(
        [text, settings, error, outcome] {
            db::Session session(settings);
            if (!session.Open())
                return;
            *outcome = SaveNotice(session, text, error.get()) ? 1 : 2;
        },
        [self, error, outcome] {
            // The outcome is shown before the dialog check, so a save that ends after the dialog
            // is gone is still reported. When no session opened, nothing is shown.
            if (*outcome == 1)
                platform::Say(QStringLiteral("更新成功!"));
            else if (*outcome == 2)
                platform::Say(*error);
            if (!self)
                return;
            self->m_saving = false;
            self->SetBusy(false);
            emit self->TaskFinished();
        });
}

void CNOTEPADDLG::reject()
{
    // A save under way ends first, so its outcome is not lost with the window; a read that
    // still waits is left behind.
    if (m_saving) {
        platform::Say(QStringLiteral("正在保存,请稍候."));
        return;
    }
    // m_closed makes a read that finishes later skip filling the box.
    m_closed = true;
    QDialog::reject();
}

}  // namespace notice
