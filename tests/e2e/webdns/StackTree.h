#pragma once

// A program folder with the shipped templates and several sites: a group of two, a group whose key is
// also an alias, a single host of its group, one-label sites, localhost, plain aliases and a wildcard
// alias. Each site's index.php names the site, so a test sees which virtual host answered.

#include "WebDnsRun.h"
#include "gui/SiteTablesFixture.h"

class StackTreeTest : public SiteTablesTest
{
public:
    void SetUp() override
    {
        SiteTablesTest::SetUp();
        tree.mkdir("userdata/temp");
        tree.mkdir("userdata/logs");
        for (const char* host : {"localhost", "mysite", "example.local", "blog.example.local", "a.test.local",
                                 "b.test.local", "solo.other.local"}) {
            const QString folder = site(host, QString(host) + "/public_html");
            tree.write(
                folder.mid(tree.path().size() + 1) + "/index.php",
                QByteArray("<?php echo 'site=") + host +
                    " php=' . (6 * 7) . ' port=' . $_SERVER['SERVER_PORT'] . ' client=' . $_SERVER['REMOTE_ADDR'];\n");
            tree.write(folder.mid(tree.path().size() + 1) + "/style.css", QByteArray("css of ") + host + "\n");
        }
        // The servers see the folders as they are.
        for (const QString& host : dm3.keys())
            dm2.SetVar(host, dm3.GetVar(host));
        alias("shop", "mysite");
        alias("www.example.local", "example.local");
        alias("*.example.local", "example.local");
        alias("test.local", "a.test.local");
    }
};
