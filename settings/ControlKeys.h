#pragma once

// Which settings key each plain control of the settings window shows: the one place where control and
// key meet. The loader fills the controls from these tables and the save writes them back through them.

#include "TForm7.h"

class QCheckBox;
class QLineEdit;

namespace settings
{

struct TextKey {
    QLineEdit* TForm7::*edit;
    const char* key;
};
struct CheckKey {
    QCheckBox* TForm7::*check;
    const char* key;
    bool inverted;
};
struct IndexKey {
    TComboBox* TForm7::*box;
    const char* key;
};

// Texts filled before the folder presets.
inline const TextKey kEarlyTexts[] = {
    {&TForm7::Edit15, "pop3_server"},      {&TForm7::Edit14, "pop3_username"}, {&TForm7::Edit13, "pop3_password"},
    {&TForm7::Edit7, "smtp_server"},       {&TForm7::Edit12, "auth_username"}, {&TForm7::Edit11, "auth_password"},
    {&TForm7::Edit9, "smtp_port"},         {&TForm7::Edit50, "mongodbport"},   {&TForm7::Edit2, "ftpcommandtimeout"},
    {&TForm7::Edit3, "ftpconnecttimeout"}, {&TForm7::Edit10, "autowait"},
};

inline const TextKey kTexts[] = {
    {&TForm7::Edit48, "wait"},        {&TForm7::Edit8, "force_sender"},    {&TForm7::Edit16, "browser"},
    {&TForm7::Edit19, "logreadsize"}, {&TForm7::Edit17, "textred"},        {&TForm7::Edit4, "filebrowser"},
    {&TForm7::Edit20, "httpport"},    {&TForm7::Edit28, "httpsport"},      {&TForm7::Edit31, "ftpport"},
    {&TForm7::Edit51, "sftpport"},    {&TForm7::Edit38, "phpport"},        {&TForm7::Edit29, "mysqlport"},
    {&TForm7::Edit49, "redisport"},   {&TForm7::Edit30, "postgresqlport"}, {&TForm7::Edit18, "memcacheport"},
    {&TForm7::Edit41, "start"},       {&TForm7::Edit42, "cgiprocess"},     {&TForm7::Edit43, "maxmemcache"},
    {&TForm7::Edit40, "emformat"},    {&TForm7::Edit44, "httpbackport"},   {&TForm7::Edit52, "maxrequests"},
    {&TForm7::Edit21, "realwebdir"},
};

inline const CheckKey kChecks[] = {
    {&TForm7::CheckBox2, "speed", false},          {&TForm7::CheckBox4, "ftp", false},
    {&TForm7::CheckBox21, "admin", false},         {&TForm7::CheckBox23, "selfhosts", false},
    {&TForm7::CheckBox29, "debugmail", false},     {&TForm7::CheckBox22, "allow", true},
    {&TForm7::CheckBox6, "autostart", false},      {&TForm7::CheckBox7, "clearlogs", false},
    {&TForm7::CheckBox1, "http_log", false},       {&TForm7::CheckBox25, "mysql_log", false},
    {&TForm7::CheckBox3, "postgresql_log", false}, {&TForm7::CheckBox26, "mongodb_log", false},
    {&TForm7::CheckBox27, "memcache_log", false},  {&TForm7::CheckBox28, "dns_log", false},
    {&TForm7::CheckBox13, "sbrowser", false},      {&TForm7::CheckBox15, "sfilebrowser", false},
    {&TForm7::CheckBox14, "stext", false},         {&TForm7::CheckBox16, "astart", false},
    {&TForm7::CheckBox19, "showfvr", false},       {&TForm7::CheckBox18, "showprogs", false},
    {&TForm7::CheckBox10, "checkupdate", false},   {&TForm7::CheckBox11, "balloon", false},
    {&TForm7::CheckBox12, "showswitch", false},    {&TForm7::CheckBox17, "favorite", false},
    {&TForm7::CheckBox8, "debugmode", false},      {&TForm7::CheckBox9, "hdomains", false},
};

inline const IndexKey kIndexes[] = {
    {&TForm7::ComboBox14, "crdisk"}, {&TForm7::ComboBox15, "crpath"},   {&TForm7::ComboBox16, "crdomain"},
    {&TForm7::ComboBox9, "email"},   {&TForm7::ComboBox10, "smtp_ssl"},
};

} // namespace settings
