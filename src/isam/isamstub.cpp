// Placeholder definitions of the public ISAM operations so that callers link
// while the record manager is being written.  Every operation fails.
#include "isam/isam.h"

namespace kinfold::isam {

namespace {
// Supplies bodies for the ISAM calls that do nothing except report failure. They share one path:
// this helper records the error code in isamerrno and hands back -1, which functions returning int
// pass straight on. Functions returning a pointer drop that value and give nullptr instead.
// Parameters are unnamed and never read, so the outcome is the same for any argument, null handles
// included.
int notYet()
{
    // Set on every call, so a caller that reads isamerrno after a failure finds this code and not
    // one left by earlier work.
    isamerrno = kIsamCbtError;
    return -1;
}
}  // namespace

int isaminit(int, int) { return notYet(); }
int isamexit() { return notYet(); }
// No handle ever comes out of here or isamopen, so a caller that checks for nullptr stops before
// reaching the record calls.
ISAMDB* isamcreate(const char*, int, const char* const*) { notYet(); return nullptr; }
ISAMDB* isamopen(const char*) { notYet(); return nullptr; }
int isamclose(ISAMDB*) { return notYet(); }
int isamerase(const char*) { return notYet(); }
int isamflush(ISAMDB*) { return notYet(); }
int isamnewindexfile(ISAMDB*, int, int) { return notYet(); }
int isamfieldcount(ISAMDB*) { return notYet(); }
const char* const* isamfieldnames(ISAMDB*) { notYet(); return nullptr; }
int isamfieldtype(ISAMDB*, int) { return notYet(); }
int isamfieldsize(ISAMDB*, int) { return notYet(); }
int isamaddindex(ISAMDB*, const char*, const char* const*) { return notYet(); }
ISAMINDEX* isamindex(ISAMDB*, const char*) { notYet(); return nullptr; }
const char* const* isamindexnames(ISAMDB*) { notYet(); return nullptr; }
int isamkeycount(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamkeyfield(ISAMDB*, ISAMINDEX*, int) { return notYet(); }
int isamkeyoffset(ISAMDB*, ISAMINDEX*, int) { return notYet(); }
int isamkeylength(ISAMDB*, ISAMINDEX*, int) { return notYet(); }
const char* const* isamkeydefs(ISAMDB*, ISAMINDEX*) { notYet(); return nullptr; }
// The result is the error value -1, not one of the states -2 and -3, so a walk sees a failure and
// not an index without a current record.
int isamfirst(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamnext(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamprev(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamlast(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamfind(ISAMDB*, ISAMINDEX*, const char* const*) { return notYet(); }
int isamfindrec(ISAMDB*, ISAMINDEX*, const char* const*) { return notYet(); }
int isammark(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamtomark(ISAMDB*, ISAMINDEX*) { return notYet(); }
int isamread(ISAMDB*, ISAMINDEX*, char**, char*, int) { return notYet(); }
int isamreclen(ISAMDB*, ISAMINDEX*, int16_t*) { return notYet(); }
int isamreadfields(ISAMDB*, ISAMINDEX*, char* const*, const int16_t*) { return notYet(); }
int isamadd(ISAMDB*, ISAMINDEX*, const char* const*) { return notYet(); }
int isamupdate(ISAMDB*, ISAMINDEX*, const char* const*) { return notYet(); }
int isamdelete(ISAMDB*, ISAMINDEX*) { return notYet(); }
// The report cannot carry -1, so the failure shows as a message text beside two zero numbers, with
// isamerrno set as well.
IsamCheckReport isamcheck(ISAMDB*) { notYet(); return {{"not implemented"}, 0, 0}; }

}  // namespace kinfold::isam
