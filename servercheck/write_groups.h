#pragma once
// The groups of checks that write, each inside the run's scratch collection
// and only when TCheckRun::ReadyToWrite lets it.
namespace halvorn::checks {

class TCheckRun;
struct TDavCollections;

void BasicWriteChecks(TCheckRun& run);
void CopyWriteChecks(TCheckRun& run);
void PropertyWriteChecks(TCheckRun& run);
void LockChecks(TCheckRun& run);
void ConditionalChecks(TCheckRun& run);
void CardDavWriteChecks(TCheckRun& run, const TDavCollections& found);
void CalDavWriteChecks(TCheckRun& run, const TDavCollections& found);

}  // namespace halvorn::checks
