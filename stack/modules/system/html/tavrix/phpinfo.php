<?php
// The PHP information page of the tools submenu.
phpinfo();
