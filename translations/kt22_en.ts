<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>MonitorMenu</name>
    <message>
        <source>日志另存为</source>
        <translation>Save log as</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>日志另存为…</source>
        <translation>Save log as…</translation>
    </message>
    <message>
        <source>日志未能保存: %1</source>
        <translation>The log could not be saved: %1</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>KT22 调试软件</source>
        <translation>KT22 Test Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 baud is not supported</translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation>The PC does not support 1.5 stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Auto detect</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Addr</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation>Station address of the module to configure; 0 for broadcast</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率
</source>
        <translation>This program does not support 43000 baud
</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 s of the module&apos;s power-on, it resets baud rate, parity, stop bits and station address to 9600, 8 N 1, 1</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset comms</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>PC不支持43000</source>
        <translation>The PC does not support 43000</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC does not support 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation>Random ID, may repeat</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>先选择通道再操作</source>
        <translation>Choose the channel first</translation>
    </message>
    <message>
        <source>选中后输入电压电流值</source>
        <translation>Checked: enter volts or mA</translation>
    </message>
    <message>
        <source>DA值</source>
        <translation>DA value</translation>
    </message>
    <message>
        <source>选中后为电流值</source>
        <translation>Checked: current</translation>
    </message>
    <message>
        <source>电压</source>
        <translation>Volts</translation>
    </message>
    <message>
        <source>模拟量输出设置</source>
        <translation>Analog output</translation>
    </message>
    <message>
        <source>AD值：0~4000/电压电流值可带小数点</source>
        <translation>AD value: 0~4000; volts or mA may have decimals</translation>
    </message>
    <message>
        <source>上电值设置</source>
        <translation>Power-on value</translation>
    </message>
    <message>
        <source>0-4000或0~20MA/0~10V</source>
        <translation>0-4000 or 0~20 mA/0~10 V</translation>
    </message>
    <message>
        <source>满量程校准</source>
        <translation>Full-scale calibration</translation>
    </message>
    <message>
        <source>设置范围为(-128~127)</source>
        <translation>Range (-128~127)</translation>
    </message>
    <message>
        <source>实时物理量</source>
        <translation>Live values</translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation>Read CH1</translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation>Read CH2</translation>
    </message>
    <message>
        <source>读取CH3</source>
        <translation>Read CH3</translation>
    </message>
    <message>
        <source>读取CH4</source>
        <translation>Read CH4</translation>
    </message>
    <message>
        <source>读取CH5</source>
        <translation>Read CH5</translation>
    </message>
    <message>
        <source>读取CH6</source>
        <translation>Read CH6</translation>
    </message>
    <message>
        <source>读取CH7</source>
        <translation>Read CH7</translation>
    </message>
    <message>
        <source>读取CH8</source>
        <translation>Read CH8</translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议1</source>
        <translation>Live AD value (16 bit), protocol 1</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议2</source>
        <translation>Live AD value (16 bit), protocol 2</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)TARVEO协议</source>
        <translation>Live AD value (16 bit), TARVEO protocol</translation>
    </message>
    <message>
        <source>先选择后操作</source>
        <translation>Choose first</translation>
    </message>
    <message>
        <source>不显示时请先读取输入类型</source>
        <translation>If nothing shows, read the input type first</translation>
    </message>
    <message>
        <source>模拟量输入类型设置</source>
        <translation>Analog input type</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>set all CH</source>
        <translation>set all CH</translation>
    </message>
    <message>
        <source>传感器输入类型</source>
        <translation>Sensor input type</translation>
    </message>
    <message>
        <source>显示模式</source>
        <translation>Display mode</translation>
    </message>
    <message>
        <source>AD值</source>
        <translation>AD value</translation>
    </message>
    <message>
        <source>物理量</source>
        <translation>Physical</translation>
    </message>
    <message>
        <source>转换速率与使能</source>
        <translation>Conversion rate and enable</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>list item</comment>
        <translation>Off</translation>
    </message>
    <message>
        <source>传感器输入使能</source>
        <translation>Sensor input enable</translation>
    </message>
    <message>
        <source>开启</source>
        <comment>list item</comment>
        <translation>On</translation>
    </message>
    <message>
        <source>物理量设置</source>
        <translation>Physical range</translation>
    </message>
    <message>
        <source>上限设置</source>
        <translation>Set high</translation>
    </message>
    <message>
        <source>上限读取</source>
        <translation>Read high</translation>
    </message>
    <message>
        <source>下限设置</source>
        <translation>Set low</translation>
    </message>
    <message>
        <source>下限读取</source>
        <translation>Read low</translation>
    </message>
    <message>
        <source>设置输入源</source>
        <translation>Set source</translation>
    </message>
    <message>
        <source>设定值</source>
        <translation>Set value</translation>
    </message>
    <message>
        <source>DAC上限设置</source>
        <translation>Set DAC high</translation>
    </message>
    <message>
        <source>DAC下限设置</source>
        <translation>Set DAC low</translation>
    </message>
</context>
<context>
    <name>kt22</name>
    <message>
        <source>KT22 调试软件</source>
        <translation>KT22 Test Tool</translation>
    </message>
    <message>
        <source>KT22 模拟量输出模块调试软件 </source>
        <translation>KT22 analog output module test tool </translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>请先选择通道<byte value="xd"/>
</source>
        <translation>Choose a channel first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请先选择通道</source>
        <translation>Choose a channel first</translation>
    </message>
    <message>
        <source>请先输入数值<byte value="xd"/>
</source>
        <translation>Enter a number first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>数据超范围<byte value="xd"/>
</source>
        <translation>Value out of range<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>数据超范围（-128~127）</source>
        <translation>Value out of range (-128~127)</translation>
    </message>
    <message>
        <source>请先输入数值</source>
        <translation>Enter a number first</translation>
    </message>
    <message>
        <source>电压电流值</source>
        <translation>V/mA value</translation>
    </message>
    <message>
        <source>AD值</source>
        <translation>AD value</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Amps</translation>
    </message>
    <message>
        <source>电压</source>
        <translation>Volts</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Choose first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>站地址应为0~65535的整数</source>
        <translation>The station address must be a whole number from 0 to 65535</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>请先选择类型<byte value="xd"/>
</source>
        <translation>Choose a type first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请先选择模式<byte value="xd"/>
</source>
        <translation>Choose a mode first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>数据超范围（-3276.8~3276.7）</source>
        <translation>Value out of range (-3276.8~3276.7)</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>开路</source>
        <translation>Open circuit</translation>
    </message>
    <message>
        <source>短路</source>
        <translation>Short circuit</translation>
    </message>
    <message>
        <source>超限</source>
        <translation>Over range</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
</source>
        <translation>This program does not support 43000 baud<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>站地址应为0~255的整数，广播请用0</source>
        <translation>The station address must be a whole number from 0 to 255; 0 for broadcast</translation>
    </message>
    <message>
        <source>命令格式错误，未发送</source>
        <translation>Bad command text; nothing sent</translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Detection finished!</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Probing: COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, </source>
        <translation>Probed: COM-%1, baud rate = %2, </translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>communication OK</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>communication timed out</translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>%1 不是串口名（COM1 … COM%2，数字不带前导零），未打开。</source>
        <translation>%1 is not a port name (COM1 … COM%2, a number without leading zeros); nothing was opened.</translation>
    </message>
    <message>
        <source>%1 (%2) 已不存在，未打开。串口列表已刷新。</source>
        <translation>%1 (%2) no longer exists; nothing was opened. The port list has been refreshed.</translation>
    </message>
    <message>
        <source>%1 现为 %2，不再是列表所示的 %3，未打开。串口列表已刷新。</source>
        <translation>%1 is now %2, not %3 as listed; nothing was opened. The port list has been refreshed.</translation>
    </message>
    <message>
        <source>接收: 无应答</source>
        <translation>Received: no reply</translation>
    </message>
    <message>
        <source>串口已断开: %1</source>
        <translation>Port lost: %1</translation>
    </message>
    <message>
        <source>串口已断开: %1 (%2)</source>
        <translation>Port lost: %1 (%2)</translation>
    </message>
    <message>
        <source>%1 (%2) 是系统控制台，不是 Modbus 线路。仍按您的选择打开它。</source>
        <translation>%1 (%2) is a system console, not a Modbus line. It is opened because you chose it.</translation>
    </message>
    <message>
        <source>未采用: 收到两个应答</source>
        <translation>Not used: two replies</translation>
    </message>
    <message>
        <source>未采用: CRC校验错误</source>
        <translation>Not used: bad CRC</translation>
    </message>
    <message>
        <source>未采用: 长度不符</source>
        <translation>Not used: wrong length</translation>
    </message>
    <message>
        <source>未采用: 来自其他站地址 %1</source>
        <translation>Not used: from another station, %1</translation>
    </message>
    <message>
        <source>未采用: 不是本次请求的应答</source>
        <translation>Not used: not the answer to this request</translation>
    </message>
    <message>
        <source>未采用: 没有等待应答的请求</source>
        <translation>Not used: no request awaits a reply</translation>
    </message>
    <message>
        <source>%1 (%2) 被其他程序占用，不能打开 (%3)</source>
        <translation>%1 (%2) is held by another program and cannot be opened (%3)</translation>
    </message>
</context>
</TS>
