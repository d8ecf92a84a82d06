/*
 * Offers QML three actions for a QR sheet: copying text to the clipboard, printing it through the
 * system dialog, and saving it as a PDF through the transport. copy and print return whether they
 * succeeded. downloadPdf reports through the saved and failed signals and sets the saving flag
 * around the asynchronous save, which also blocks a second download while one runs.
 */
#include "qrcodeactions.h"

#include "files.h"
#include "platform.h"
#include "qrcode.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace wendox {

namespace {

QString failedText()
{
    return QStringLiteral("Failed to download PDF");
}

} // namespace

QrCodeActions::QrCodeActions(QObject *parent)
    : QObject(parent)
{}

bool QrCodeActions::copy(const QString &text)
{
    // Without a GUI application there is no clipboard; reading the text back afterwards confirms
    // it was actually set.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}

bool QrCodeActions::print(const QString &title, const QString &label, const QString &sublabel,
                          const QString &address)
{
    const QrSheet sheet{title, label, sublabel, address};
    // The system print dialog is a widget: it needs a widget application.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qrCodeModuleCount(address, 2) == 0)
        return false;

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(qrPrintTitle(sheet));
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(qrPrintTitle(sheet));
    // Cancelling the dialog returns false without drawing.
    if (dialog.exec() != QDialog::Accepted)
        return false;

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The view keeps its proportions, as large as the page allows, centred
    // across the page and from its top.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // For a 4000 by 6000 page and a 400 by 500 view, the scale is min(10, 12) = 10, the drawn
    // width is 4000 and the horizontal shift is 0.
    const double scale =
        std::min(page.width() / qrPrintViewSize.width(), page.height() / qrPrintViewSize.height());
    painter.translate((page.width() - qrPrintViewSize.width() * scale) / 2, 0);
    painter.scale(scale, scale);
    const bool drawn = drawQrPrintView(painter, sheet);
    painter.end();
    return drawn;
}

void QrCodeActions::downloadPdf(const QString &title, const QString &label, const QString &sublabel,
                                const QString &address, const QString &fileName)
{
    // Ignored while a save is running or when there is no file name; the ".pdf" extension is
    // appended here.
    if (m_saving || fileName.isEmpty())
        return;
    const QByteArray pdf = qrSheetPdf(QrSheet{title, label, sublabel, address});
    // An empty document is reported as a failure without touching the transport.
    if (pdf.isEmpty()) {
        Q_EMIT failed(failedText());
        return;
    }
    save(pdf, fileName + QStringLiteral(".pdf"));
}

QCoro::Task<> QrCodeActions::save(QByteArray pdf, QString fileName)
{
    // If the object is destroyed during the save, the coroutine stops before touching m_saving or
    // emitting.
    QPointer<QrCodeActions> guard(this);
    // A transport set on this object takes precedence over the installed one.
    const std::shared_ptr<Transport> transport = m_transport ? m_transport : installedTransport();
    if (!transport) {
        Q_EMIT failed(failedText());
        co_return;
    }
    m_saving = true;
    Q_EMIT savingChanged();
    auto saving = savePdfDocument(*transport, std::move(pdf), std::move(fileName));
    const Result<QString> path = co_await std::move(saving);
    if (!guard)
        co_return;
    m_saving = false;
    Q_EMIT savingChanged();
    if (path)
        Q_EMIT saved(*path);
    else
        Q_EMIT failed(failedText());
}

} // namespace wendox
