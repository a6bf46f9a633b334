/*
 * Lays out a form for the recordings folder and the minutes per file, starting from the values
 * passed in. It stores nothing itself: OK and Cancel only set the dialog's result, and folder()
 * and minutes() read the fields as they stand.
 */
#include "gui/recordingdialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

RecordingDialog::RecordingDialog(const QString& folder, int minutes, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Recording"));
    auto* form = new QFormLayout(this);
    auto* row = new QHBoxLayout;
    _folder = new QLineEdit(folder, this);
    _folder->setAccessibleName(QStringLiteral("Recordings folder"));
    _folder->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), this);
    browse->setAccessibleName(QStringLiteral("Browse"));
    row->addWidget(_folder);
    row->addWidget(browse);
    form->addRow(QStringLiteral("Folder:"), row);
    _minutes = new QSpinBox(this);
    _minutes->setAccessibleName(QStringLiteral("Minutes per file"));
    // The range comes before the value because a spin box starts with 0 to 99 and would cut 120
    // down to 99. With it set, 0 becomes 1 and 2000 becomes 1440, one day.
    _minutes->setRange(1, 24 * 60);
    _minutes->setValue(minutes);
    _minutes->setSuffix(QStringLiteral(" min"));
    form->addRow(QStringLiteral("A new file every:"), _minutes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Recordings folder"), _folder->text());
        // A cancelled chooser returns an empty text, and the folder already entered stays.
        if (!chosen.isEmpty())
            _folder->setText(chosen);
    });
}

QString RecordingDialog::folder() const
{
    return _folder->text().trimmed();
}

int RecordingDialog::minutes() const
{
    return _minutes->value();
}
