#pragma once
// The Exchange Details tree's words for a 207 answer read by the core's
// multistatus reader: the reader's UTF-8 becomes text for display only.
#include <QString>

#include "discovery/multistatus_reader.h"

namespace halvorn {

// What the tree says beside a response: "FN <EMAIL>" of its address data,
// else its own status line.
QString ResponseNote(const TDavResponse& response);

// Why the body could not be read as a multistatus, in words; empty when it could.
QString MultistatusProblem(const TMultistatus& read);

// FN and the first EMAIL of a vCard, with folded lines joined.
void VcardNameAndEmail(const QString& vcard, QString& name, QString& email);

}  // namespace halvorn
