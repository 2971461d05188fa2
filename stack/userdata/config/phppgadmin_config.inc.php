<?php
// phpPgAdmin of the stack: one server, the stack's PostgreSQL.
$conf['servers'][0]['desc'] = '%pg_driver%';
$conf['servers'][0]['host'] = '%ip%';
$conf['servers'][0]['port'] = %postgresqlport%;
$conf['servers'][0]['sslmode'] = 'allow';
$conf['servers'][0]['defaultdb'] = 'postgres';
// Paths as nowdoc text, so a program folder with a quote or a backslash in its name stays valid PHP.
$conf['servers'][0]['pg_dump_path'] = <<<'PATH'
%progdir%/modules/database/%pg_driver%/bin/pg_dump
PATH;
$conf['servers'][0]['pg_dumpall_path'] = <<<'PATH'
%progdir%/modules/database/%pg_driver%/bin/pg_dumpall
PATH;
$conf['default_lang'] = 'auto';
$conf['autocomplete'] = 'default on';
// Refuse logins as postgres, root and users without a password.
$conf['extra_login_security'] = true;
$conf['owned_only'] = false;
$conf['show_comments'] = true;
$conf['show_advanced'] = false;
$conf['show_system'] = false;
$conf['min_password_length'] = 1;
$conf['left_width'] = 200;
$conf['theme'] = 'default';
$conf['show_oids'] = false;
$conf['max_rows'] = 30;
$conf['max_chars'] = 50;
$conf['use_xslt'] = false;
$conf['help_base'] = 'https://www.postgresql.org/docs/%s/interactive/';
$conf['ajax_refresh'] = 3;
$conf['plugins'] = array();
$conf['version'] = 19;
