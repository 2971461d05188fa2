<?php
// RockMongo of the stack: one server, the stack's MongoDB. Logins are checked by MongoDB itself;
// no user or password is kept here.
$MONGO = array();
$MONGO['features']['log_query'] = 'off';
$MONGO['features']['theme'] = 'default';
$MONGO['features']['plugins'] = 'on';
$i = 0;
$MONGO['servers'][$i]['mongo_name'] = '%mongo_driver%';
$MONGO['servers'][$i]['mongo_host'] = '%ip%';
$MONGO['servers'][$i]['mongo_port'] = '%mongodbport%';
$MONGO['servers'][$i]['mongo_timeout'] = 0;
$MONGO['servers'][$i]['mongo_auth'] = true;
$MONGO['servers'][$i]['control_auth'] = false;
