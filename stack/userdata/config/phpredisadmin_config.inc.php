<?php
// phpRedisAdmin of the stack: one server, the stack's Redis.
$config = array(
    'servers' => array(
        array(
            'name' => '%redisdriver%',
            'host' => '%ip%',
            'port' => %redisport%,
            'filter' => '*',
            // As in redis.conf: the server refuses CONFIG, which the tool would ask otherwise.
            'databases' => 16,
        ),
    ),
    'seperator' => ':',
    'showEmptyNamespaceAsKey' => false,
    'maxkeylen' => 100,
    'count_elements_page' => 100,
    'keys' => false,
    'scansize' => 1000,
);
