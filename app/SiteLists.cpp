#include "general.h"

int TForm4::BuildDomainLists()
{
    core::SiteListInput in;
    in.RootDir = RootDir();
    in.ProfileName = ProfileName;
    in.RealSiteDir = RealSiteDir;
    in.webdir = Settings().GetVar(QStringLiteral("webdir"));
    in.crdomain = Settings().GetVar(QStringLiteral("crdomain"));
    in.folders = Settings().GetVar(QStringLiteral("folders"));
    in.ssitedir = Settings().GetVar(QStringLiteral("ssitedir"));
    in.DebugMode = core::globals().DebugMode;

    // The tables are swapped in only when the whole build succeeded.
    core::SiteTables t = SiteTablesKept.build(in);
    dm1 = std::move(t.dm1);
    dm2 = std::move(t.dm2);
    dm3 = std::move(t.dm3);
    alias1 = std::move(t.alias1);
    alias2 = std::move(t.alias2);
    return dm1.Length();
}
