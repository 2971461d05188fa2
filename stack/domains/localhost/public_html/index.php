<?php
// The stack's start page: if you can read the version below, PHP runs behind the web server.
header('Content-Type: text/html; charset=utf-8');
?><!doctype html>
<html><head><title>Tavrix</title></head>
<body><h1>Tavrix works</h1><p>PHP <?= htmlspecialchars(PHP_VERSION) ?></p></body></html>
