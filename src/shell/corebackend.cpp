// The core backend.
#include "shell/corebackend.h"

namespace kinfold::shell {

namespace {

// Until the family data layer is linked in, no family can be opened.
class NoDataLayer final : public FamilyBackend {
public:
    bool openFamilyTables(const std::string&) override { return false; }
    void closeFamilyTables() override {}
    bool checkDataVersion() override { return false; }
    bool reindexFamily(const std::string&) override { return false; }
    bool importGedcom(const std::string&, const CancelCheck&) override { return false; }
    bool exportAll(const std::string&, const CancelCheck&) override { return false; }
};

}  // namespace

std::unique_ptr<FamilyBackend> makeCoreBackend() { return std::make_unique<NoDataLayer>(); }

}  // namespace kinfold::shell
