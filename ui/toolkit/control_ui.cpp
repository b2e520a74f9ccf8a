/*
 * Stores per-control state that QWidget lacks in one shared CONTROL_EXTRA_T, attached on demand as
 * a dynamic property, and builds tags, user data, background images and destroy and notify
 * delegates on it. Readers use FindExtra and never attach state; writers use Extra, which creates
 * it on first use. Background images are painted by one shared event filter before the control's
 * own painting. SetAttribute applies layout attributes, and unknown names become dynamic
 * properties that GetCustomAttribute, and through it CComboUI's drop-box getters, read back.
 */
#include "ui/toolkit/control_ui.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVariant>

#include "shell/file_helpers.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/ui_notify.h"

namespace {

// Per-control state Qt has no place for, kept in one dynamic property.
struct CONTROL_EXTRA_T {
    // Pointer-sized value for GetTag; 0 until SetTag.
    quintptr tag = 0;
    QString userData;
    // The description as given to SetBkImage, returned by GetBkImage; empty when there is no
    // image.
    QString bkDescription;
    QPixmap bkPixmap;
    // A null bkDest or bkSource means absent: the whole control or the whole image is used.
    QRect bkDest;
    QRect bkSource;
    std::vector<std::pair<const void*, ControlDestroyDelegate>> destroyDelegates;
    std::vector<std::pair<const void*, ControlNotifyDelegate>> notifyDelegates;
    // Set once the destroy delegates have run, so they never run a second time.
    bool destroyFired = false;
};
using ExtraPtr = std::shared_ptr<CONTROL_EXTRA_T>;

constexpr char kExtraProperty[] = "_fennick_extra";

}  // namespace

// Lets a shared_ptr travel in a QVariant, so the struct lives as long as the property or any copy
// a caller holds.
Q_DECLARE_METATYPE(ExtraPtr)

namespace {

ExtraPtr FindExtra(const QWidget* control) {
    if (!control) return nullptr;
    const QVariant value = control->property(kExtraProperty);
    return value.isValid() ? value.value<ExtraPtr>() : nullptr;
}

ExtraPtr Extra(QWidget* control) {
    ExtraPtr extra = FindExtra(control);
    if (!extra) {
        extra = std::make_shared<CONTROL_EXTRA_T>();
        control->setProperty(kExtraProperty, QVariant::fromValue(extra));
    }
    return extra;
}

// Draws a control's background image before the control paints itself.
class CBkImagePainter : public QObject {
public:
    static CBkImagePainter* Instance() {
        // Created once and never deleted; one filter object serves every control that has an
        // image.
        static CBkImagePainter* painter = new CBkImagePainter();
        return painter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            ExtraPtr extra = FindExtra(widget);
            if (extra && !extra->bkPixmap.isNull()) {
                QPainter painter(widget);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                const QRect dest = extra->bkDest.isNull() ? widget->rect() : extra->bkDest;
                if (extra->bkSource.isNull()) {
                    painter.drawPixmap(dest, extra->bkPixmap);
                } else {
                    // The source rectangle is in logical pixels. An "@2x" pixmap has a device
                    // pixel ratio of 2, so source "0,0,16,16" becomes 32 by 32 image pixels.
                    const qreal dpr = extra->bkPixmap.devicePixelRatio();
                    const QRect src(QPoint(qRound(extra->bkSource.left() * dpr), qRound(extra->bkSource.top() * dpr)),
                                    extra->bkSource.size() * dpr);
                    painter.drawPixmap(dest, extra->bkPixmap, src);
                }
            }
        }
        // Never consumes the paint event, so the control paints over the image afterwards.
        return false;
    }
};

// "l,t,r,b" as DuiLib rectangles are written (right and bottom exclusive).
QRect ParseRect(const QString& text) {
    const QStringList parts = text.split(u',');
    // Any malformed rectangle gives a null QRect, which callers treat as failure.
    if (parts.size() != 4) return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return {};
    }
    // Empty or inverted rectangles are rejected.
    if (v[2] <= v[0] || v[3] <= v[1]) return {};
    // Right and bottom are exclusive in the text but inclusive in QRect, so "11,15,26,32" gives a
    // rect 15 wide and 17 high with bottomRight (25,31).
    return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

Qt::Alignment ParseHorizontalAlign(const QString& value, Qt::Alignment current) {
    // Only the horizontal bits change and the vertical alignment is kept; an unknown value leaves
    // the alignment as it was.
    const Qt::Alignment vertical = current & Qt::AlignVertical_Mask;
    if (value == QLatin1String("left")) return Qt::AlignLeft | vertical;
    if (value == QLatin1String("right")) return Qt::AlignRight | vertical;
    if (value == QLatin1String("center")) return Qt::AlignHCenter | vertical;
    return current;
}

}  // namespace

void SetTag(QWidget* control, quintptr tag) {
    if (control) Extra(control)->tag = tag;
}

quintptr GetTag(const QWidget* control) {
    ExtraPtr extra = FindExtra(control);
    return extra ? extra->tag : 0;
}

void SetUserData(QWidget* control, const QString& data) {
    if (control) Extra(control)->userData = data;
}

QString GetUserData(const QWidget* control) {
    ExtraPtr extra = FindExtra(control);
    return extra ? extra->userData : QString();
}

QString GetText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
    if (auto* element = qobject_cast<const CListLabelElementUI*>(control)) return element->GetText();
    if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
    return {};
}

void SetText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A non-editable combo takes its text from its entries, so setting it does nothing.
        if (combo->isEditable()) combo->setEditText(text);
    } else if (auto* element = qobject_cast<CListLabelElementUI*>(control)) {
        element->SetText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    }
}

bool IsControlVisible(const QWidget* control) {
    if (!control) return false;
    if (control->isWindow()) return !control->isHidden();
    // isVisibleTo looks only at the ancestors inside the window, so the window's own hidden flag
    // is checked separately.
    return control->isVisibleTo(control->window()) && !control->window()->isHidden();
}

void SetAttribute(QWidget* control, const QString& name, const QString& value) {
    if (!control) return;
    if (name == QLatin1String("text")) {
        SetText(control, value);
    } else if (name == QLatin1String("visible")) {
        // Only the exact text "true" counts; "1" or "True" hide or disable the control.
        control->setVisible(value == QLatin1String("true"));
    } else if (name == QLatin1String("enabled")) {
        control->setEnabled(value == QLatin1String("true"));
    } else if (name == QLatin1String("tooltip")) {
        control->setToolTip(value);
    } else if (name == QLatin1String("bkimage")) {
        SetBkImage(control, value);
    } else if (name == QLatin1String("align")) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setAlignment(ParseHorizontalAlign(value, label->alignment()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setAlignment(ParseHorizontalAlign(value, edit->alignment()));
        }
    } else {
        // Stored as a dynamic property under the UTF-8 name, where GetCustomAttribute finds it.
        control->setProperty(name.toUtf8().constData(), value);
    }
}

QString GetCustomAttribute(const QWidget* control, const QString& name) {
    if (!control) return {};
    const QVariant value = control->property(name.toUtf8().constData());
    return value.isValid() ? value.toString() : QString();
}

BK_IMAGE_DESC_T ParseImageDescription(const QString& description) {
    BK_IMAGE_DESC_T desc;
    const QString text = description.trimmed();
    if (text.isEmpty()) return desc;
    // Matches key='value' pairs; keys other than file, dest and source are ignored.
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*'([^']*)'"));
    auto it = pair.globalMatch(text);
    bool any = false;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        any = true;
        const QString key = match.captured(1);
        const QString value = match.captured(2);
        if (key == QLatin1String("file")) {
            desc.file = value;
        } else if (key == QLatin1String("dest")) {
            desc.dest = ParseRect(value);
            // A dest or source that does not parse makes the whole description invalid.
            if (desc.dest.isNull()) return {};
        } else if (key == QLatin1String("source")) {
            desc.source = ParseRect(value);
            if (desc.source.isNull()) return {};
        }
    }
    // A bare file name is a description too.
    if (!any) desc.file = text;
    desc.ok = !desc.file.isEmpty();
    return desc;
}

bool SetBkImage(QWidget* control, const QString& description) {
    if (!control) return false;
    ExtraPtr extra = Extra(control);
    // The old image is dropped first, so any failure below leaves the control with no image.
    extra->bkDescription.clear();
    extra->bkPixmap = QPixmap();
    control->removeEventFilter(CBkImagePainter::Instance());
    // Repaints so the removed image disappears.
    control->update();
    if (description.trimmed().isEmpty()) return true;
    const BK_IMAGE_DESC_T desc = ParseImageDescription(description);
    if (!desc.ok) return false;
    QPixmap pixmap = LoadSkinPixmap(desc.file, control->devicePixelRatioF());
    if (pixmap.isNull()) return false;
    // The untrimmed original text is kept for GetBkImage.
    extra->bkDescription = description;
    extra->bkPixmap = pixmap;
    extra->bkDest = desc.dest;
    extra->bkSource = desc.source;
    control->installEventFilter(CBkImagePainter::Instance());
    return true;
}

QString GetBkImage(const QWidget* control) {
    ExtraPtr extra = FindExtra(control);
    return extra ? extra->bkDescription : QString();
}

bool IsSelected(const QAbstractButton* option) { return option && option->isChecked(); }

void SetSelected(QAbstractButton* option, bool selected, bool triggerEvent) {
    if (!option) return;
    // Made checkable first, since setChecked has no effect on a button that is not checkable.
    if (!option->isCheckable()) option->setCheckable(true);
    if (triggerEvent) {
        option->setChecked(selected);
        return;
    }
    // Blocks the button's signals so the change raises no notification.
    const QSignalBlocker blocker(option);
    option->setChecked(selected);
}

void SetPasswordChar(QLineEdit* edit, QChar passwordChar) {
    if (!edit) return;
    if (passwordChar.isNull()) {
        edit->setEchoMode(QLineEdit::Normal);
        return;
    }
    edit->setEchoMode(QLineEdit::Password);
    QString sheet = edit->styleSheet();
    static const QRegularExpression previous(QStringLiteral("lineedit-password-character:\\s*\\d+;?"));
    // The previous character entry is removed first, so repeated calls do not pile up entries in
    // the style sheet.
    sheet.remove(previous);
    // The style sheet takes the character's code, so '*' is written as 42.
    sheet += QStringLiteral("lineedit-password-character: %1;").arg(passwordChar.unicode());
    edit->setStyleSheet(sheet);
}

void SubscribeDestroy(QWidget* control, const void* subscriber, ControlDestroyDelegate delegate) {
    if (!control || !delegate) return;
    ExtraPtr extra = Extra(control);
    // Removing first leaves each subscriber with at most one delegate; subscribing again replaces
    // it and moves it to the end. The subscriber pointer is only compared, never dereferenced.
    UnsubscribeDestroy(control, subscriber);
    extra->destroyDelegates.emplace_back(subscriber, std::move(delegate));
}

void UnsubscribeDestroy(QWidget* control, const void* subscriber) {
    ExtraPtr extra = FindExtra(control);
    if (!extra) return;
    auto& list = extra->destroyDelegates;
    list.erase(std::remove_if(list.begin(), list.end(), [subscriber](const auto& e) { return e.first == subscriber; }),
               list.end());
}

void SubscribeNotify(QWidget* control, const void* subscriber, ControlNotifyDelegate delegate) {
    if (!control || !delegate) return;
    ExtraPtr extra = Extra(control);
    UnsubscribeNotify(control, subscriber);
    extra->notifyDelegates.emplace_back(subscriber, std::move(delegate));
}

void UnsubscribeNotify(QWidget* control, const void* subscriber) {
    ExtraPtr extra = FindExtra(control);
    if (!extra) return;
    auto& list = extra->notifyDelegates;
    list.erase(std::remove_if(list.begin(), list.end(), [subscriber](const auto& e) { return e.first == subscriber; }),
               list.end());
}

void FireNotifyEvent(QWidget* control, TNotifyUI& msg) {
    // The local shared_ptr keeps the state alive through the loop even if the property is replaced
    // meanwhile.
    ExtraPtr extra = FindExtra(control);
    if (!extra || extra->notifyDelegates.empty()) return;
    // A copy: a delegate may unsubscribe itself or others.
    const auto delegates = extra->notifyDelegates;
    for (const auto& [subscriber, delegate] : delegates) {
        // Rechecked against the live list so that a delegate unsubscribed by an earlier one is
        // skipped; delegates added during the loop wait for the next notification.
        const auto& live = extra->notifyDelegates;
        const bool still =
            std::any_of(live.begin(), live.end(), [s = subscriber](const auto& e) { return e.first == s; });
        if (still) delegate(msg);
    }
}

namespace {

void FireOwnDestroyEvent(QWidget* control) {
    ExtraPtr extra = FindExtra(control);
    // Because of this flag, a delegate subscribed after the control has fired is never run by this
    // path.
    if (!extra || extra->destroyFired) return;
    extra->destroyFired = true;
    while (!extra->destroyDelegates.empty()) {
        // Each delegate runs once; it usually unsubscribes itself meanwhile.
        auto entry = extra->destroyDelegates.front();
        // Removed before it runs, so it cannot run twice, and an unsubscribe from inside it finds
        // nothing left.
        extra->destroyDelegates.erase(extra->destroyDelegates.begin());
        entry.second(control);
    }
}

}  // namespace

void FireDestroyEvents(QWidget* root) {
    if (!root) return;
    // A QPointer turns null when a delegate deletes a descendant, which is then skipped.
    QList<QPointer<QWidget>> order;
    order.append(root);
    // findChildren is recursive, so every descendant is collected before any delegate runs.
    for (QWidget* child : root->findChildren<QWidget*>()) order.append(child);
    for (const QPointer<QWidget>& control : order) {
        if (control) FireOwnDestroyEvent(control);
    }
}

void DestroyControl(QWidget* control) {
    if (!control) return;
    FireDestroyEvents(control);
    // Hidden and unparented at once so it leaves the window now, while deleteLater waits for the
    // event loop.
    control->hide();
    control->setParent(nullptr);
    control->deleteLater();
}

QString GetSkinFolder() { return QString::fromStdWString(GetModulePath()) + QStringLiteral("/skin/"); }

QPixmap LoadSkinPixmap(const QString& relativePath, qreal devicePixelRatio) {
    // Absolute paths are used as given; relative ones are looked up under the skin folder.
    const QString path = QFileInfo(relativePath).isAbsolute() ? relativePath : GetSkinFolder() + relativePath;
    if (devicePixelRatio > 1.0) {
        const QFileInfo info(path);
        const QString dense = info.path() + u'/' + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
        QPixmap pixmap(dense);
        if (!pixmap.isNull()) {
            // Any ratio above 1 tries the "@2x" file, and that file is always marked ratio 2 so it
            // draws at the logical size.
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    // Falls back to the plain file; a missing file gives a null pixmap.
    return QPixmap(path);
}
