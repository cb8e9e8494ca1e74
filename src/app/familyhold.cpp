// The desktop program's open and close of its family (see familyhold.h).
#include "familyhold.h"

#include "genealogy/checkstamp.h"
#include "genealogy/convert.h"
#include "genealogy/familycheck.h"

namespace kinfold::app {

namespace gen = kinfold::genealogy;

genealogy::FamilyOpen OpenFamilyForEditing(std::vector<std::string>& damage)
{
    damage.clear();
    gen::FamilyOpen r = gen::OpenLockedFamily(gen::FamilyAccess::Write, gen::TableOpen::OpenOrCreate);
    gen::family().databaseOpen = r == gen::FamilyOpen::Opened;
    if (r == gen::FamilyOpen::Opened)
        damage = CheckHeldFamily();
    return r;
}

std::vector<std::string> CheckHeldFamily()
{
    // A family in an older layout is checked once converted; until then its
    // close stamps nothing either.
    if (gen::FamilyDataLayout() != gen::DataLayout::Current) {
        gen::ForgetSoundFamily();
        return {};
    }
    return gen::FindFamilyDamage();
}

void FamilyAboutToBeRewritten()
{
    gen::ForgetSoundFamily();
    // The family may have been closed and stamped just before: the stamp
    // goes before anything is rewritten, as at an open for writing.
    (void)gen::RemoveFamilyStamp(gen::DBPath());
}

int CloseHeldFamily()
{
    int r = gen::CloseFamily();
    gen::family().databaseOpen = false;
    // Every table was flushed and closed: a family found sound at this open,
    // with no failure reported since, is on the disk as this program left it.
    if (r == 1)
        gen::NoteFamilyFlushed();
    else
        gen::ForgetSoundFamily();
    return r;
}

}  // namespace kinfold::app
