#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace wendox {

class Transport;
struct QrSheet;

// What the QR code dialog does with its address: copy it, print the print
// view through the system's print dialog, and save the A4 sheet as a PDF.
class QrCodeActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    explicit QrCodeActions(QObject *parent = nullptr);

    bool saving() const { return m_saving; }

    // Writes the text to the clipboard; false when there is none to write to.
    Q_INVOKABLE bool copy(const QString &text);
    // Opens the print dialog for the print view and prints it when accepted.
    // False when cancelled, when there is no widget application to show the
    // dialog in, or when no code can be made of the address.
    Q_INVOKABLE bool print(const QString &title, const QString &label, const QString &sublabel,
                           const QString &address);
    // Draws the sheet and offers to save it as "{fileName}.pdf"; ends with
    // saved(path) (an empty path when the user cancelled) or failed(message).
    Q_INVOKABLE void downloadPdf(const QString &title, const QString &label, const QString &sublabel,
                                 const QString &address, const QString &fileName);

    // The transport the PDF is saved through; the installed one by default.
    void setTransport(std::shared_ptr<Transport> transport) { m_transport = std::move(transport); }

Q_SIGNALS:
    void savingChanged();
    void saved(const QString &path);
    void failed(const QString &message);

private:
    QCoro::Task<> save(QByteArray pdf, QString fileName);

    std::shared_ptr<Transport> m_transport;
    bool m_saving = false;
};

} // namespace wendox
