#pragma once
// The credential dialog for one check: it names the origin that asks, opens
// with the login remembered for exactly that origin (else the URL's user
// information), refuses credentials that cannot go into a request, and
// remembers or forgets what was entered.
#include <QString>

#include "app/credential_store.h"
#include "query/query.h"

class QWidget;

namespace halvorn {

// Fills request.Username and request.Password (request.URL must be set).
// False when the check must not go on: the credentials were refused, and a
// message said why. notice receives words for the status bar (no keyring).
bool AskLogin(QWidget* owner, TCredentialStore& store, HTTPrequestType& request, QString& notice);

}  // namespace halvorn
