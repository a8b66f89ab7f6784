#pragma once
// Saving the certificates a TLS server sent as one PEM file, from Exchange
// Details and from the certificate viewer.
#include <QString>
#include <functional>

#include "base/text.h"

class QWidget;

namespace halvorn {

// Asks for a file and writes the chain (DER, the server's own first) there
// as PEM. Returns what happened in words for the status line: the file and
// the count, the failure, or nothing when the user cancelled.
QString SaveChainAsPem(QWidget* owner, const TLineList& chainDer);

// Where SaveChainAsPem asks for the file: a file dialog unless set, or once
// set to null again (tests give the path; an empty one is a cancel).
void SetChainPathChooser(std::function<QString(QWidget* owner)> choose);

}  // namespace halvorn
