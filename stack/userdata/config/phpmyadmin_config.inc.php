<?php
// phpMyAdmin of the stack: one server, the stack's MySQL or MariaDB, reached over TCP.
// Logins are checked by the database server itself (cookie authentication); no password is kept here.
$i = 0;
$i++;
$cfg['Servers'][$i]['verbose'] = '%mysql_driver%';
$cfg['Servers'][$i]['host'] = '%ip%';
$cfg['Servers'][$i]['port'] = '%mysqlport%';
$cfg['Servers'][$i]['connect_type'] = 'tcp';
$cfg['Servers'][$i]['compress'] = false;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['DefaultLang'] = 'en';
$cfg['DefaultCharset'] = '%sqlchr%';
$cfg['UploadDir'] = '';
$cfg['SaveDir'] = '';
$cfg['VersionCheck'] = false;
$cfg['ShowPhpInfo'] = false;
